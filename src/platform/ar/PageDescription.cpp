/*
 * Turns a page's JSON settings into a PageDescription and back. load reads the file and hands the
 * parsed value to fromJson, which checks the fields through a Reader. The Reader holds the source
 * name and throws std::runtime_error naming the field, so reading stops at the first problem and
 * no half-filled description is returned. toJson writes the same keys that fromJson accepts, so a
 * key added on one side has to be added on the other.
 */
#include "platform/ar/PageDescription.hpp"

#include <cmath>
#include <fstream>
#include <initializer_list>
#include <stdexcept>
#include <string_view>

namespace pagepop::platform {
namespace {

// The position in this list is the number kept in AutoRotate::axis, for reading and writing alike,
// so reordering the names changes what a stored axis number means.
constexpr std::array<std::string_view, 3> kAxisNames{"HORIZONTAL", "VERTICAL", "VERTICAL_2"};

using nlohmann::json;

class Reader {
public:
    explicit Reader(std::string source) : source_(std::move(source)) {}

    // Messages read "source: field: problem", for example "page.json: model.scale: must be greater
    // than 0".
    [[noreturn]] void fail(const std::string& field, const std::string& problem) const {
        throw std::runtime_error(source_ + ": " + field + ": " + problem);
    }

    // Rejects keys outside `allowed`, so a misspelt setting is an error rather than a default.
    void onlyKeys(const json& object, const std::string& field, std::initializer_list<std::string_view> allowed) const {
        // This test has to come before the loop, since items() also walks lists and plain values.
        // An empty field name stands for the whole document.
        if (!object.is_object()) {
            fail(field.empty() ? "(top level)" : field, "must be an object");
        }
        for (const auto& item : object.items()) {
            bool known = false;
            for (auto key : allowed) {
                known = known || item.key() == key;
            }
            if (!known) {
                fail(join(field, item.key()), "unknown key");
            }
        }
    }

    // The result refers into `object`, so it is valid only as long as that document lives. A key
    // holding null counts as present and is left to the type check that follows.
    [[nodiscard]] const json& required(const json& object, const std::string& field, const char* key) const {
        auto it = object.find(key);
        if (it == object.end()) {
            fail(join(field, key), "missing");
        }
        return *it;
    }

    [[nodiscard]] std::string text(const json& value, const std::string& field) const {
        if (!value.is_string()) {
            fail(field, "must be a string");
        }
        return value.get<std::string>();
    }

    [[nodiscard]] double number(const json& value, const std::string& field) const {
        // The finite test matters for values built in code, where a json number can hold NaN or
        // infinity.
        if (!value.is_number() || !std::isfinite(value.get<double>())) {
            fail(field, "must be a finite number");
        }
        return value.get<double>();
    }

    [[nodiscard]] double positive(const json& value, const std::string& field) const {
        double v = number(value, field);
        if (!(v > 0)) {
            fail(field, "must be greater than 0");
        }
        return v;
    }

    [[nodiscard]] bool boolean(const json& value, const std::string& field) const {
        if (!value.is_boolean()) {
            fail(field, "must be true or false");
        }
        return value.get<bool>();
    }

    [[nodiscard]] std::array<double, 3> vec3(const json& value, const std::string& field) const {
        // The length is checked first, so the indexing below stays in range. A bad element is
        // reported with its place, such as "model.position[1]".
        if (!value.is_array() || value.size() != 3) {
            fail(field, "must be a list of 3 numbers");
        }
        std::array<double, 3> out{};
        for (std::size_t i = 0; i < 3; ++i) {
            out[i] = number(value[i], field + "[" + std::to_string(i) + "]");
        }
        return out;
    }

    [[nodiscard]] std::vector<std::string> names(const json& value, const std::string& field) const {
        // An empty list is accepted; an empty name inside the list is not.
        if (!value.is_array()) {
            fail(field, "must be a list of names");
        }
        std::vector<std::string> out;
        for (std::size_t i = 0; i < value.size(); ++i) {
            auto name = text(value[i], field + "[" + std::to_string(i) + "]");
            if (name.empty()) {
                fail(field + "[" + std::to_string(i) + "]", "must not be empty");
            }
            out.push_back(std::move(name));
        }
        return out;
    }

    // A file next to page.json or below it: relative, no "..", so a page cannot reach outside its folder.
    [[nodiscard]] std::filesystem::path localFile(const json& value, const std::string& field) const {
        std::filesystem::path p(text(value, field));
        // On Windows "C:page.png" has a root name without being absolute, so it needs its own
        // test.
        if (p.empty() || p.is_absolute() || p.has_root_name()) {
            fail(field, "must be a relative path inside the page's folder");
        }
        // Whole path parts are compared, before normalising: "a/../b.png" is refused although it
        // would shorten to "b.png", while "a..b.png" passes.
        for (const auto& part : p) {
            if (part == "..") {
                fail(field, "must be a relative path inside the page's folder");
            }
        }
        return p.lexically_normal();
    }

    // An empty parent adds no dot: ("", "name") gives "name" and ("model", "path") gives
    // "model.path".
    static std::string join(const std::string& field, std::string_view key) {
        return field.empty() ? std::string(key) : field + "." + std::string(key);
    }

private:
    std::string source_;
};

bool validName(const std::string& name) {
    if (name.empty()) {
        return false;
    }
    for (char c : name) {
        // Plain range comparisons keep the result independent of the locale. "page-1" passes,
        // "Page-1" fails at its first letter.
        bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) {
            return false;
        }
    }
    return true;
}

}  // namespace

PageDescription PageDescription::load(const std::filesystem::path& pageJson) {
    std::ifstream in(pageJson);
    if (!in) {
        throw std::runtime_error(pageJson.string() + ": cannot be read");
    }
    // The false turns off the parser's exceptions. Bad text then yields a discarded value, and the
    // error below can carry the file's path like the others do.
    json parsed = json::parse(in, nullptr, false);
    if (parsed.is_discarded()) {
        throw std::runtime_error(pageJson.string() + ": not valid JSON");
    }
    // For a bare file name parent_path() is empty, and so is the page's folder.
    return fromJson(parsed, pageJson.parent_path(), pageJson.string());
}

PageDescription PageDescription::fromJson(const json& j, const std::filesystem::path& folder,
                                          const std::string& source) {
    Reader r(source);
    // Runs first because the reads below rely on `j` being an object.
    r.onlyKeys(j, "", {"format", "name", "title", "printMaster", "printedSize", "model", "colouring", "autoRotate"});
    if (r.number(r.required(j, "", "format"), "format") != kFormat) {
        r.fail("format", "must be " + std::to_string(kFormat));
    }

    PageDescription page;
    page.folder = folder;
    page.name = r.text(r.required(j, "", "name"), "name");
    if (!validName(page.name)) {
        r.fail("name", "must be lower-case letters, digits, '-' or '_'");
    }
    // Indexing a const json with an absent key is undefined, so each optional field is tested with
    // contains() before it is read. An absent title becomes the name; an empty one is kept as it
    // is.
    page.title = j.contains("title") ? r.text(j["title"], "title") : page.name;
    page.printMaster = r.localFile(r.required(j, "", "printMaster"), "printMaster");

    const auto& size = r.required(j, "", "printedSize");
    r.onlyKeys(size, "printedSize", {"widthMm", "heightMm"});
    page.printedWidthMm = r.positive(r.required(size, "printedSize", "widthMm"), "printedSize.widthMm");
    page.printedHeightMm = r.positive(r.required(size, "printedSize", "heightMm"), "printedSize.heightMm");

    const auto& model = r.required(j, "", "model");
    r.onlyKeys(model, "model", {"path", "position", "rotation", "scale"});
    page.model.path = r.localFile(r.required(model, "model", "path"), "model.path");
    // The placement fields are optional: without a key, the value that PageDescription starts with
    // stays.
    if (model.contains("position")) {
        page.model.position = r.vec3(model["position"], "model.position");
    }
    if (model.contains("rotation")) {
        page.model.rotation = r.vec3(model["rotation"], "model.rotation");
    }
    if (model.contains("scale")) {
        page.model.scale = r.positive(model["scale"], "model.scale");
    }

    if (j.contains("colouring")) {
        const auto& c = j["colouring"];
        r.onlyKeys(c, "colouring", {"dontColor", "hideUI", "hideModelWhileScanning"});
        if (c.contains("dontColor")) {
            page.dontColor = r.names(c["dontColor"], "colouring.dontColor");
        }
        if (c.contains("hideUI")) {
            page.hideUI = r.names(c["hideUI"], "colouring.hideUI");
        }
        if (c.contains("hideModelWhileScanning")) {
            page.hideModelWhileScanning = r.boolean(c["hideModelWhileScanning"], "colouring.hideModelWhileScanning");
        }
    }

    // An explicit null means the same as no autoRotate at all, which leaves the optional unset.
    if (j.contains("autoRotate") && !j["autoRotate"].is_null()) {
        const auto& a = j["autoRotate"];
        r.onlyKeys(a, "autoRotate", {"speed", "axis", "reversed", "stopWhenTouched", "tapToDoubleSpeed"});
        AutoRotate rot;
        // Only finiteness is checked here, so zero and negative speeds are accepted.
        rot.speed = r.number(r.required(a, "autoRotate", "speed"), "autoRotate.speed");
        if (a.contains("axis")) {
            auto axis = r.text(a["axis"], "autoRotate.axis");
            // -1 marks "no name matched", so that the default axis cannot pass for a match.
            // "VERTICAL_2" ends as 2; "vertical" stays at -1 and fails, as case counts.
            rot.axis = -1;
            for (std::size_t i = 0; i < kAxisNames.size(); ++i) {
                if (axis == kAxisNames[i]) {
                    rot.axis = static_cast<int>(i);
                }
            }
            if (rot.axis < 0) {
                r.fail("autoRotate.axis", "must be HORIZONTAL, VERTICAL or VERTICAL_2");
            }
        }
        if (a.contains("reversed")) {
            rot.reversed = r.boolean(a["reversed"], "autoRotate.reversed");
        }
        if (a.contains("stopWhenTouched")) {
            rot.stopWhenTouched = r.boolean(a["stopWhenTouched"], "autoRotate.stopWhenTouched");
        }
        if (a.contains("tapToDoubleSpeed")) {
            rot.tapToDoubleSpeed = r.boolean(a["tapToDoubleSpeed"], "autoRotate.tapToDoubleSpeed");
        }
        page.autoRotate = rot;
    }
    return page;
}

// Settings that were left out on reading are written with their current values, and autoRotate
// only when set. The folder is not written, since load takes it from the file's location.
// ordered_json keeps the keys in the order they are added here.
nlohmann::ordered_json PageDescription::toJson() const {
    nlohmann::ordered_json j;
    j["format"] = kFormat;
    j["name"] = name;
    j["title"] = title;
    // generic_string() writes forward slashes on every platform, so the file does not depend on
    // where it was saved.
    j["printMaster"] = printMaster.generic_string();
    j["printedSize"] = {{"widthMm", printedWidthMm}, {"heightMm", printedHeightMm}};
    j["model"] = {{"path", model.path.generic_string()},
                  {"position", model.position},
                  {"rotation", model.rotation},
                  {"scale", model.scale}};
    j["colouring"] = {{"dontColor", dontColor}, {"hideUI", hideUI}, {"hideModelWhileScanning", hideModelWhileScanning}};
    if (autoRotate) {
        j["autoRotate"] = {{"speed", autoRotate->speed},
                           {"axis", std::string(kAxisNames.at(static_cast<std::size_t>(autoRotate->axis)))},
                           {"reversed", autoRotate->reversed},
                           {"stopWhenTouched", autoRotate->stopWhenTouched},
                           {"tapToDoubleSpeed", autoRotate->tapToDoubleSpeed}};
    }
    return j;
}

}  // namespace pagepop::platform

/*
 * Turns a page.json into a checked PageDescription and back. load reads and parses the file, then
 * hands the JSON to fromJson, which goes through the fields in order and reports a bad one through
 * a JsonFields reader that carries the file's name. Required fields are fetched through the
 * reader; optional ones are read when present and fall back to a default otherwise. toJson writes
 * the same keys, using the same axis table in the other direction.
 */
#include "platform/camera/PageDescription.hpp"

#include "engine/core/JsonFields.hpp"

#include <fstream>
#include <stdexcept>
#include <string_view>

namespace pagepop::platform {

using namespace pagepop::engine;
namespace {

// The position in this table is the value of AutoRotate::axis: fromJson searches it and toJson
// indexes it, so the order must match the header's 0, 1, 2.
constexpr std::array<std::string_view, 3> kAxisNames{"HORIZONTAL", "VERTICAL", "VERTICAL_2"};

using nlohmann::json;

// A file next to page.json or below it, so a page cannot reach outside its folder.
std::filesystem::path localFile(const JsonFields& r, const json& value, const std::string& field) {
    return r.relativePath(r.text(value, field), field, "the page's folder");
}

// Kept a double, but the scene turns it into a float: it must stay positive as one.
double positiveFloat(const JsonFields& r, const json& value, const std::string& field) {
    const double v = r.floatRange(value, field);
    // A double such as 1e-60 is above 0 but becomes 0 as a float, so the test is made after the
    // cast. Written as a negation, it also refuses NaN.
    if (!(static_cast<float>(v) > 0)) r.fail(field, "must be greater than 0");
    return v;
}

bool validName(const std::string& name) {
    if (name.empty()) {
        return false;
    }
    for (char c : name) {
        // Plain ASCII ranges, so the result does not depend on the locale: "page-1" passes, "Page
        // 1" stops at the 'P'.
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
    json parsed = json::parse(in, nullptr, false);
    if (parsed.is_discarded()) {
        throw std::runtime_error(pageJson.string() + ": not valid JSON");
    }
    return fromJson(parsed, pageJson.parent_path(), pageJson.string());
}

PageDescription PageDescription::fromJson(const json& j, const std::filesystem::path& folder,
                                          const std::string& source) {
    const JsonFields r(source);
    r.onlyKeys(j, "", {"format", "name", "title", "printMaster", "printedSize", "model", "colouring", "autoRotate"});
    // Checked ahead of the other values, so a file of another format is reported as that and not
    // as a bad field.
    if (r.number(r.required(j, "", "format"), "format") != kFormat) {
        r.fail("format", "must be " + std::to_string(kFormat));
    }

    PageDescription page;
    page.folder = folder;
    page.name = r.text(r.required(j, "", "name"), "name");
    if (!validName(page.name)) {
        r.fail("name", "must be lower-case letters, digits, '-' or '_'");
    }
    // The name has to be read first, since it stands in for an absent title.
    page.title = j.contains("title") ? r.text(j["title"], "title") : page.name;
    page.printMaster = localFile(r, r.required(j, "", "printMaster"), "printMaster");

    const auto& size = r.required(j, "", "printedSize");
    r.onlyKeys(size, "printedSize", {"widthMm", "heightMm"});
    page.printedWidthMm = positiveFloat(r, r.required(size, "printedSize", "widthMm"), "printedSize.widthMm");
    page.printedHeightMm = positiveFloat(r, r.required(size, "printedSize", "heightMm"), "printedSize.heightMm");

    const auto& model = r.required(j, "", "model");
    r.onlyKeys(model, "model", {"path", "position", "rotation", "scale"});
    page.model.path = localFile(r, r.required(model, "model", "path"), "model.path");
    if (model.contains("position")) {
        page.model.position = r.vec3(model["position"], "model.position");
    }
    if (model.contains("rotation")) {
        page.model.rotation = r.vec3(model["rotation"], "model.rotation");
    }
    if (model.contains("scale")) {
        page.model.scale = positiveFloat(r, model["scale"], "model.scale");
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

    // An explicit null counts as absent: both leave page.autoRotate empty.
    if (j.contains("autoRotate") && !j["autoRotate"].is_null()) {
        const auto& a = j["autoRotate"];
        r.onlyKeys(a, "autoRotate", {"speed", "axis", "reversed", "stopWhenTouched", "tapToDoubleSpeed"});
        AutoRotate rot;
        rot.speed = r.floatRange(r.required(a, "autoRotate", "speed"), "autoRotate.speed");
        if (a.contains("axis")) {
            auto axis = r.text(a["axis"], "autoRotate.axis");
            // -1 replaces the default of 0 so that an unknown name can be told from HORIZONTAL;
            // "VERTICAL" matches at i = 1 and gives 1. With no axis key the default 0 stays.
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

// Optional settings are written out even at their defaults; only autoRotate is left out when
// empty. The folder is not written, since fromJson takes it as an argument.
nlohmann::ordered_json PageDescription::toJson() const {
    nlohmann::ordered_json j;
    j["format"] = kFormat;
    j["name"] = name;
    j["title"] = title;
    j["printMaster"] = printMaster.generic_string();
    // The library takes a braced list of pairs that each start with a string as an object, not an
    // array.
    j["printedSize"] = {{"widthMm", printedWidthMm}, {"heightMm", printedHeightMm}};
    j["model"] = {{"path", model.path.generic_string()},
                  {"position", model.position},
                  {"rotation", model.rotation},
                  {"scale", model.scale}};
    j["colouring"] = {{"dontColor", dontColor}, {"hideUI", hideUI}, {"hideModelWhileScanning", hideModelWhileScanning}};
    if (autoRotate) {
        // at() throws std::out_of_range for an axis outside 0 to 2; the cast turns -1 into a huge
        // index, which throws too.
        j["autoRotate"] = {{"speed", autoRotate->speed},
                           {"axis", std::string(kAxisNames.at(static_cast<std::size_t>(autoRotate->axis)))},
                           {"reversed", autoRotate->reversed},
                           {"stopWhenTouched", autoRotate->stopWhenTouched},
                           {"tapToDoubleSpeed", autoRotate->tapToDoubleSpeed}};
    }
    return j;
}

}  // namespace pagepop::platform

#include "app/shell/SceneDescription.hpp"

#include <fstream>
#include <initializer_list>
#include <stdexcept>
#include <string_view>

namespace pagepop::app {
namespace {

using nlohmann::json;

class Reader {
public:
    explicit Reader(std::string source) : source_(std::move(source)) {}

    [[noreturn]] void fail(const std::string& field, const std::string& problem) const {
        throw std::runtime_error(source_ + ": " + field + ": " + problem);
    }

    void onlyKeys(const json& object, const std::string& field, std::initializer_list<std::string_view> allowed) const {
        if (!object.is_object()) fail(field.empty() ? "(top level)" : field, "must be an object");
        for (const auto& item : object.items()) {
            bool known = false;
            for (auto key : allowed) known = known || item.key() == key;
            if (!known) fail(field.empty() ? item.key() : field + "." + item.key(), "unknown key");
        }
    }

    [[nodiscard]] std::string text(const json& object, const char* key, bool required, std::string fallback = {}) const {
        const auto it = object.find(key);
        if (it == object.end()) {
            if (required) fail(key, "missing");
            return fallback;
        }
        if (!it->is_string()) fail(key, "must be a string");
        return it->get<std::string>();
    }

    // Relative and without "..", so a scene cannot reach outside the assets folder.
    [[nodiscard]] std::filesystem::path assetPath(const std::string& value, const std::string& field) const {
        const std::filesystem::path p(value);
        if (p.empty() || p.is_absolute() || p.has_root_name()) fail(field, "must be a relative path inside the assets folder");
        for (const auto& part : p)
            if (part == "..") fail(field, "must be a relative path inside the assets folder");
        return p.lexically_normal();
    }

private:
    std::string source_;
};

}  // namespace

SceneDescription SceneDescription::fromJson(const json& j, const std::string& source) {
    const Reader r(source);
    r.onlyKeys(j, "", {"format", "name", "type", "nextScene", "title", "subtitle", "picture", "background", "pages", "ui"});
    const auto format = j.find("format");
    if (format == j.end()) r.fail("format", "missing");
    if (!format->is_number_integer() || format->get<int>() != kFormat) r.fail("format", "must be 1");

    SceneDescription d;
    d.name = r.text(j, "name", true);
    if (d.name.empty()) r.fail("name", "must not be empty");
    const std::string type = r.text(j, "type", true);
    if (type == "startPage") {
        d.type = Type::StartPage;
        r.onlyKeys(j, "", {"format", "name", "type", "nextScene", "title", "subtitle", "picture", "background"});
        d.nextScene = r.text(j, "nextScene", true);
        if (d.nextScene.empty()) r.fail("nextScene", "must not be empty");
        d.title = r.text(j, "title", false, "PagePop");
        d.subtitle = r.text(j, "subtitle", false);
        if (const std::string picture = r.text(j, "picture", false); !picture.empty())
            d.picture = r.assetPath(picture, "picture");
        if (const auto bg = j.find("background"); bg != j.end()) {
            if (!bg->is_array() || bg->size() != 3) r.fail("background", "must be a list of 3 numbers 0..255");
            for (std::size_t i = 0; i < 3; ++i) {
                const json& v = (*bg)[i];
                if (!v.is_number_integer() || v.get<int>() < 0 || v.get<int>() > 255)
                    r.fail("background[" + std::to_string(i) + "]", "must be a whole number 0..255");
                d.background[i] = v.get<int>();
            }
        }
    } else if (type == "colouring") {
        d.type = Type::Colouring;
        r.onlyKeys(j, "", {"format", "name", "type", "pages", "ui"});
        d.pages = r.assetPath(r.text(j, "pages", false, "pages"), "pages");
        if (const auto ui = j.find("ui"); ui != j.end()) {
            if (!ui->is_array()) r.fail("ui", "must be a list of UI groups");
            for (std::size_t i = 0; i < ui->size(); ++i) {
                const std::string field = "ui[" + std::to_string(i) + "]";
                const json& g = (*ui)[i];
                r.onlyKeys(g, field, {"name", "label"});
                UiGroupSpec spec;
                const auto name = g.find("name");
                if (name == g.end() || !name->is_string() || name->get<std::string>().empty())
                    r.fail(field + ".name", "must be a name");
                spec.name = name->get<std::string>();
                if (const auto label = g.find("label"); label != g.end()) {
                    if (!label->is_string()) r.fail(field + ".label", "must be a string");
                    spec.label = label->get<std::string>();
                }
                for (const auto& other : d.ui)
                    if (other.name == spec.name) r.fail(field + ".name", "'" + spec.name + "' is given twice");
                d.ui.push_back(std::move(spec));
            }
        }
    } else {
        r.fail("type", "must be \"startPage\" or \"colouring\"");
    }
    return d;
}

SceneDescription SceneDescription::load(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error(file.string() + ": cannot be read");
    json j;
    try {
        in >> j;
    } catch (const json::exception& e) {
        throw std::runtime_error(file.string() + ": not valid JSON: " + e.what());
    }
    return fromJson(j, file.string());
}

}  // namespace pagepop::app

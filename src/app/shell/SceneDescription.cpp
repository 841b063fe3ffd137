/*
 * Turns one scene file into a SceneDescription, checking it on the way. load reads and parses the
 * file and passes the JSON to fromJson with the file's path as the source for messages. fromJson
 * checks the format, reads the name and type, then follows one of two branches, each with its own
 * list of allowed keys. The first bad field ends the reading with an exception, so a half-filled
 * description is not returned. Fields whose keys are absent mostly keep the defaults of the
 * struct.
 */
#include "app/shell/SceneDescription.hpp"

#include "engine/core/JsonFields.hpp"

#include <cstdint>
#include <fstream>
#include <stdexcept>

namespace pagepop::app {

using namespace pagepop::engine;
namespace {

using nlohmann::json;

// The string at `key`; `fallback` when absent and not `required`.
std::string text(const JsonFields& r, const json& object, const char* key, bool required, std::string fallback = {}) {
    // The fallback covers just a missing key. A key that is present goes through the type check
    // even when it is optional.
    if (!required && !object.contains(key)) return fallback;
    return r.text(r.required(object, "", key), key);
}

std::filesystem::path assetPath(const JsonFields& r, const std::string& value, const std::string& field) {
    return r.relativePath(value, field, "the assets folder");
}

// A number of `object` at `key` (within `field`) into `out` when given; must lie in [lo, hi].
void optionalNumber(const JsonFields& r, const json& object, const std::string& field, const char* key, float lo, float hi,
                    float& out) {
    // Leaves `out` as it was, which is how the defaults of ModelLook survive.
    if (!object.contains(key)) return;
    const std::string f = JsonFields::join(field, key);
    const double v = r.number(object.at(key), f);
    // Both ends of the range are allowed. The comparison is made on the double, before narrowing
    // to float.
    if (v < lo || v > hi) r.fail(f, "must lie in [" + std::to_string(lo) + ", " + std::to_string(hi) + "]");
    out = static_cast<float>(v);
}

// Fills `look` over its defaults. The presence of the "growIn" or "contactShadow" object is itself
// the switch: "growIn": {} turns growing on with speed 3, overshoot 1.2 and stagger 0. There is no
// separate on/off key inside them.
void readModelLook(const JsonFields& r, const json& m, SceneDescription::ModelLook& look) {
    if (!m.is_object()) r.fail("models", "must be an object");
    r.onlyKeys(m, "models", {"lit", "growIn", "contactShadow"});
    if (m.contains("lit")) look.lit = r.boolean(m.at("lit"), "models.lit");
    if (const auto g = m.find("growIn"); g != m.end()) {
        if (!g->is_object()) r.fail("models.growIn", "must be an object");
        r.onlyKeys(*g, "models.growIn", {"speed", "overshoot", "stagger"});
        look.growIn = true;
        optionalNumber(r, *g, "models.growIn", "speed", 0.01f, 100.0f, look.growSpeed);
        // A lower bound of 1 means the setting cannot make the model stop short of its full size.
        optionalNumber(r, *g, "models.growIn", "overshoot", 1.0f, 3.0f, look.overshoot);
        optionalNumber(r, *g, "models.growIn", "stagger", 0.0f, 5.0f, look.stagger);
    }
    if (const auto s = m.find("contactShadow"); s != m.end()) {
        if (!s->is_object()) r.fail("models.contactShadow", "must be an object");
        r.onlyKeys(*s, "models.contactShadow", {"opacity", "spread", "minHeightMm"});
        look.contactShadow = true;
        optionalNumber(r, *s, "models.contactShadow", "opacity", 0.0f, 1.0f, look.shadowOpacity);
        optionalNumber(r, *s, "models.contactShadow", "spread", 0.1f, 10.0f, look.shadowSpread);
        optionalNumber(r, *s, "models.contactShadow", "minHeightMm", 0.0f, 1000.0f, look.shadowMinHeightMm);
    }
}

}  // namespace

SceneDescription SceneDescription::fromJson(const json& j, const std::string& source) {
    const JsonFields r(source);
    // This first list is the union of both types' keys, so a misspelt key is reported before the
    // type is known. The branches below check again with their own shorter lists. A new key must
    // be added here as well as in its branch.
    r.onlyKeys(j, "", {"format", "name", "type", "nextScene", "title", "subtitle", "picture", "background", "pages", "ui",
                       "colouringButtons", "savedPopUp", "cameraButtons", "interaction", "ads", "account", "models"});
    const auto format = j.find("format");
    if (format == j.end()) r.fail("format", "missing");
    // Compared as 64-bit: as int, 4294967297 would read as 1.
    if (!format->is_number_integer() || format->get<std::int64_t>() != kFormat) r.fail("format", "must be 1");

    SceneDescription d;
    d.name = text(r, j, "name", true);
    if (d.name.empty()) r.fail("name", "must not be empty");
    const std::string type = text(r, j, "type", true);
    if (type == "startPage") {
        d.type = Type::StartPage;
        // Rejects keys that are known but belong to the colouring type, such as "pages".
        r.onlyKeys(j, "", {"format", "name", "type", "nextScene", "title", "subtitle", "picture", "background"});
        // Whether a scene of this name exists cannot be told from one file; SceneCatalogue::load
        // checks it once the list is complete.
        d.nextScene = text(r, j, "nextScene", true);
        if (d.nextScene.empty()) r.fail("nextScene", "must not be empty");
        d.title = text(r, j, "title", false, "PagePop");
        d.subtitle = text(r, j, "subtitle", false);
        // An empty string is treated like a missing key, and `picture` stays empty for none.
        if (const std::string picture = text(r, j, "picture", false); !picture.empty())
            d.picture = assetPath(r, picture, "picture");
        if (const auto bg = j.find("background"); bg != j.end()) {
            if (!bg->is_array() || bg->size() != 3) r.fail("background", "must be a list of 3 numbers 0..255");
            // Errors name the element: a 300 in the second place is reported as background[1].
            for (std::size_t i = 0; i < 3; ++i) {
                const json& v = (*bg)[i];
                d.background[i] = static_cast<int>(r.integer(v, "background[" + std::to_string(i) + "]", 0, 255));
            }
        }
    } else if (type == "colouring") {
        d.type = Type::Colouring;
        // Rejects the keys of a start page, such as "nextScene" and "title".
        r.onlyKeys(j, "", {"format", "name", "type", "pages", "ui", "colouringButtons", "savedPopUp", "cameraButtons",
                           "interaction", "ads", "account", "models"});
        if (const auto it = j.find("interaction"); it != j.end()) d.interaction = InteractionSpec::fromJson(r, *it, "interaction");
        if (const auto it = j.find("ads"); it != j.end()) d.ads = AdsSpec::fromJson(r, *it, "ads");
        if (const auto models = j.find("models"); models != j.end()) readModelLook(r, *models, d.models);
        // Without the key the folder is "pages" below the assets folder; the default goes through
        // the same path check as a given value.
        d.pages = assetPath(r, text(r, j, "pages", false, "pages"), "pages");
        if (const auto ui = j.find("ui"); ui != j.end()) {
            if (!ui->is_array()) r.fail("ui", "must be a list of UI groups");
            for (std::size_t i = 0; i < ui->size(); ++i) {
                const std::string field = "ui[" + std::to_string(i) + "]";
                const json& g = (*ui)[i];
                r.onlyKeys(g, field, {"name", "label", "hint"});
                UiGroupSpec spec;
                // The three tests run in this order so that get is reached only for an existing
                // string.
                const auto name = g.find("name");
                if (name == g.end() || !name->is_string() || name->get<std::string>().empty())
                    r.fail(field + ".name", "must be a name");
                spec.name = name->get<std::string>();
                if (const auto label = g.find("label"); label != g.end()) {
                    if (!label->is_string()) r.fail(field + ".label", "must be a string");
                    spec.label = label->get<std::string>();
                }
                if (const auto hint = g.find("hint"); hint != g.end()) {
                    const std::string hf = field + ".hint";
                    if (!hint->is_object()) r.fail(hf, "must be an object of texts");
                    r.onlyKeys(*hint, hf, {"searching", "scanning", "confirming"});
                    // Starts with the default texts. The loop below writes through pointers to its
                    // members, so a hint that gives just "scanning" keeps the other two defaults,
                    // and "hint": {} is a state hint with all three.
                    HintSpec h;
                    for (auto [key, out] : {std::pair{"searching", &h.searching}, std::pair{"scanning", &h.scanning},
                                            std::pair{"confirming", &h.confirming}})
                        if (hint->contains(key)) *out = r.text(r.required(*hint, hf, key), JsonFields::join(hf, key));
                    spec.hint = std::move(h);
                }
                // The group is not in d.ui yet, so it is compared with the earlier groups only.
                // Names must be unique because the controls refer to groups by name.
                for (const auto& other : d.ui)
                    if (other.name == spec.name) r.fail(field + ".name", "'" + spec.name + "' is given twice");
                d.ui.push_back(std::move(spec));
            }
        }
        // Collected after the whole "ui" list is read, so that the readers below get the complete
        // set of names. It is empty when the scene has no "ui".
        std::vector<std::string> groupNames;
        for (const auto& g : d.ui) groupNames.push_back(g.name);
        d.controls = ColouringControls::fromJson(r, j, groupNames);
        // Must follow the line above, because it takes the finished d.controls as input.
        d.account = AccountControls::fromJson(r, j, groupNames, d.controls);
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
    // The file's path becomes the source, so field errors name the file like the two errors above.
    return fromJson(j, file.string());
}

}  // namespace pagepop::app

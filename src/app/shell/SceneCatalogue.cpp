/*
 * Loads the scene index with the scene files it lists, and registers a builder per scene with the
 * engine. load stops at the first problem by throwing, so a catalogue it returns has at least one
 * scene, unique scene names, and a first scene and start page targets that exist in the list.
 * registerScenes can therefore pass the descriptions on without checking them again.
 */
#include "app/shell/SceneCatalogue.hpp"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "app/shell/ColouringScene.hpp"
#include "app/shell/StartPageScene.hpp"
#include "engine/core/JsonFields.hpp"
#include "platform/camera/PageCatalogue.hpp"

namespace pagepop::app {

using namespace pagepop::engine;

std::filesystem::path SceneCatalogue::defaultAssets() {
    const char* dir = std::getenv("PAGEPOP_ASSETS_DIR");
    // A variable that is set but empty counts as not set.
    return dir && *dir ? std::filesystem::path(dir) : std::filesystem::path(PAGEPOP_SOURCE_DIR) / "assets";
}

SceneCatalogue SceneCatalogue::load(const std::filesystem::path& assets) {
    const std::filesystem::path indexFile = assets / "scenes" / "index.json";
    std::ifstream in(indexFile);
    if (!in) throw std::runtime_error(indexFile.string() + ": cannot be read");
    nlohmann::json index;
    try {
        in >> index;
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error(indexFile.string() + ": not valid JSON: " + e.what());
    }
    const std::string source = indexFile.string();
    if (!index.is_object()) throw std::runtime_error(source + ": must be an object");
    for (const auto& item : index.items())
        if (item.key() != "format" && item.key() != "first" && item.key() != "scenes" && item.key() != "uiReferenceSize")
            throw std::runtime_error(source + ": " + item.key() + ": unknown key");
    // contains is asked first because operator[] on a non-const JSON object would insert the
    // missing key.
    if (!index.contains("format") || index["format"] != 1) throw std::runtime_error(source + ": format: must be 1");
    if (!index.contains("scenes") || !index["scenes"].is_array())
        throw std::runtime_error(source + ": scenes: must be a list of scene files");

    SceneCatalogue c;
    c.assets_ = assets;
    // Both numbers must be above 0; without the key uiReference_ keeps its initial value.
    if (const auto s = index.find("uiReferenceSize"); s != index.end()) {
        const JsonFields r(source);
        if (!s->is_array() || s->size() != 2) r.fail("uiReferenceSize", "must be [width, height] in pixels");
        c.uiReference_ = {r.positiveFloat((*s)[0], "uiReferenceSize[0]"), r.positiveFloat((*s)[1], "uiReferenceSize[1]")};
    }
    for (const auto& entry : index["scenes"]) {
        // The string test must come first, since get would throw a JSON exception for another
        // type. Refusing '/' and ".." keeps the joined path inside the scenes folder on platforms
        // that separate with '/'.
        if (!entry.is_string() || entry.get<std::string>().find('/') != std::string::npos ||
            entry.get<std::string>().find("..") != std::string::npos)
            throw std::runtime_error(source + ": scenes: entries must be file names in the scenes folder");
        SceneDescription d = SceneDescription::load(assets / "scenes" / entry.get<std::string>());
        // The pages are loaded just to find errors now instead of when the scene opens; the result
        // is dropped.
        if (d.type == SceneDescription::Type::Colouring) (void)platform::PageCatalogue::load(assets / d.pages);
        // Asked before the push, so the scene is compared with the earlier ones and not with
        // itself.
        if (c.find(d.name)) throw std::runtime_error(source + ": scenes: two scenes are called '" + d.name + "'");
        c.scenes_.push_back(std::move(d));
    }
    if (c.scenes_.empty()) throw std::runtime_error(source + ": scenes: lists no scene");
    // Without a "first" string the scene listed first opens.
    c.first_ = index.contains("first") && index["first"].is_string() ? index["first"].get<std::string>() : c.scenes_.front().name;
    if (!c.find(c.first_)) throw std::runtime_error(source + ": first: names no listed scene");
    // Runs after the whole list is read, so a start page may hand over to a scene listed after it.
    for (const auto& d : c.scenes_)
        if (d.type == SceneDescription::Type::StartPage && !c.find(d.nextScene))
            throw std::runtime_error(source + ": scene '" + d.name + "' hands over to '" + d.nextScene + "', which is not listed");
    return c;
}

// The pointer leads into scenes_ and is valid no longer than the catalogue's own list.
const SceneDescription* SceneCatalogue::find(const std::string& name) const {
    for (const auto& d : scenes_)
        if (d.name == name) return &d;
    return nullptr;
}

void SceneCatalogue::registerScenes(Engine& engine) const {
    for (const SceneDescription& d : scenes_) {
        if (d.type == SceneDescription::Type::StartPage) {
            // The builder holds its own copies of the description and the assets path, so it does
            // not depend on this catalogue staying alive.
            engine.registerScene(d.name, [d, assets = assets_](Scene& scene) { StartPageScene::build(scene, d, assets); });
        } else {
            // Pages are read when the scene is built, so an edited page.json counts at the next load.
            engine.registerScene(d.name, [d, assets = assets_](Scene& scene) {
                ColouringScene::build(scene, d, platform::PageCatalogue::load(assets / d.pages));
            });
        }
    }
}

}  // namespace pagepop::app

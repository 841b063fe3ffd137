#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "app/shell/SceneDescription.hpp"
#include "engine/core/Engine.hpp"

namespace pagepop::app {

// The app's scenes as data: assets/scenes/index.json names the scene files and the first
// scene; each file is a SceneDescription. A new page or scene needs no rebuild.
class SceneCatalogue {
public:
    // Reads `assets`/scenes/index.json and every listed file, and for colouring scenes their
    // pages. Throws std::runtime_error naming the file and field.
    [[nodiscard]] static SceneCatalogue load(const std::filesystem::path& assets);
    // $PAGEPOP_ASSETS_DIR, else the source tree's assets folder.
    [[nodiscard]] static std::filesystem::path defaultAssets();

    // Registers a builder for every scene with `engine`; loading one builds it afresh.
    void registerScenes(engine::Engine& engine) const;

    [[nodiscard]] const std::vector<SceneDescription>& scenes() const { return scenes_; }
    [[nodiscard]] const SceneDescription* find(const std::string& name) const;
    // The scene the app opens on.
    [[nodiscard]] const std::string& first() const { return first_; }
    [[nodiscard]] const std::filesystem::path& assets() const { return assets_; }
    // The screen size the scenes' UI was laid out for (index.json "uiReferenceSize"); (0, 0)
    // when not given, for UI in plain screen pixels. See engine::UiScale.
    [[nodiscard]] engine::Vec2 uiReference() const { return uiReference_; }

private:
    std::filesystem::path assets_;
    std::string first_;
    engine::Vec2 uiReference_;
    std::vector<SceneDescription> scenes_;
};

}  // namespace pagepop::app

#pragma once
#include <filesystem>

#include "app/shell/SceneDescription.hpp"
#include "engine/core/Scene.hpp"

namespace pagepop::app {

// Builds the start page: a camera clearing to the background colour, the opening screen
// (the app's name, a picture, a line under it) and InitPage, which loads the next scene.
class StartPageScene {
public:
    // `assets` is the folder the description's paths are relative to. A picture that cannot
    // be read is left out with a warning.
    static void build(engine::Scene& scene, const SceneDescription& description, const std::filesystem::path& assets);
};

}  // namespace pagepop::app

#pragma once
#include <filesystem>
#include <memory>

#include "app/shell/SceneDescription.hpp"
#include "engine/core/Scene.hpp"
#include "engine/render/Mesh.hpp"
#include "platform/camera/PageCatalogue.hpp"

namespace pagepop::app {

// Builds the AR colouring scene from data: the main camera "ARCamera" at the world origin,
// the UI groups of the description (each with its hint label), and per page of the
// catalogue an object named after the page carrying its ImageTrackableBehaviour (target
// name, print master, printed width), a MeshFilter of the page's plane and a SwitchTexture,
// with the page's model instanced below it as page.json places it. The model's root is the
// coloured object (and hidden while scanning unless page.json says otherwise); renderers
// of the dontColor nodes get DontColorThis; the marker textures are drawn in code. Then the
// controls of the description (the ColoringManager over the pages, named after them, its
// buttons and "saved" pop-up, the camera buttons). The tracking driver, made when the
// first page registers, starts the AR camera.
class ColouringScene {
public:
    // Throws std::runtime_error for a model that cannot be loaded, a dontColor node the
    // model lacks, or a hideUI group the description does not make.
    static void build(engine::Scene& scene, const SceneDescription& description, const platform::PageCatalogue& pages);

    // The page's plane: width x height metres in the local x-z plane around the origin, the
    // printed face toward +y, UV (0, 0) at the bottom-left corner (-x, -z).
    [[nodiscard]] static std::shared_ptr<engine::Mesh> pagePlane(float width, float height);
};

}  // namespace pagepop::app

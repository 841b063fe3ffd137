#pragma once
#include <memory>
#include <vector>

#include "engine/math/Mat4.hpp"
#include "engine/render/Color.hpp"
#include "engine/render/Projection.hpp"

namespace pagepop::engine {

class Engine;
struct Mesh;
class Texture;

// What the main camera shows of the scene in one frame, taken out of the scene for the
// renderer: the clear colour, the background picture and the meshes to draw.
struct SceneDrawList {
    struct MeshDraw {
        std::shared_ptr<const Mesh> mesh;
        Texture* texture = nullptr;  // the material's main texture; none draws `color`
        Color color = Color::white();
        Mat4 modelViewProjection;
        Mat4 modelView;
        bool lit = false;  // shaded by the mesh's normals (Material::lit)
    };

    bool hasCamera = false;
    Color clear = Color::black();
    Texture* background = nullptr;
    bool mirrorHorizontal = false, mirrorVertical = false;  // of the background
    Projection::ViewTurn viewTurn;  // the camera's turn of the shown view, the background's too
    // Opaque meshes first; the see-through ones (an RGBA main texture or a colour with alpha
    // below 1) are blended over them.
    std::vector<MeshDraw> opaque;
    std::vector<MeshDraw> seeThrough;

    // Every enabled renderer with a mesh, in the order the scene lists them, through the
    // main camera on a `width` x `height` screen; an empty list without a main camera.
    [[nodiscard]] static SceneDrawList extract(Engine& engine, float width, float height);
};

}  // namespace pagepop::engine

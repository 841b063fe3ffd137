/*
 * Gathers one frame's drawing data by walking the scene's mesh renderers, so that drawing can work
 * from a flat list. The main camera supplies the clear colour, the background and the matrices,
 * and each mesh that qualifies becomes one entry in either the opaque or the see-through group.
 * Textures are held as plain pointers while meshes are shared, so the list must not outlive the
 * textures it points to.
 */
#include "engine/render/SceneDrawList.hpp"

#include "engine/core/Engine.hpp"
#include "engine/core/SceneObject.hpp"
#include "engine/render/Camera.hpp"
#include "engine/render/Material.hpp"
#include "engine/render/MeshFilter.hpp"
#include "engine/render/MeshRenderer.hpp"
#include "engine/render/Texture.hpp"

namespace pagepop::engine {

SceneDrawList SceneDrawList::extract(Engine& engine, float width, float height) {
    SceneDrawList list;
    Camera* camera = Camera::main(engine);
    if (!camera) return list;
    list.hasCamera = true;
    list.clear = camera->clearColor();
    list.background = camera->background().get();
    list.mirrorHorizontal = camera->backgroundMirrorHorizontal();
    list.mirrorVertical = camera->backgroundMirrorVertical();
    list.viewTurn = camera->viewTurn();
    const Mat4 view = camera->viewMatrix();
    // The rightmost factor applies first: model to world, world to camera, camera to clip space.
    const Mat4 viewProjection = camera->projectionMatrix({width, height}) * view;
    for (MeshRenderer* renderer : engine.findObjectsOfType<MeshRenderer>()) {
        if (!renderer->isActiveAndEnabled() || renderer->destroying()) continue;
        const MeshFilter* filter = renderer->meshFilter();
        if (!filter || !filter->mesh()) continue;
        const Material* material = renderer->sharedMaterial().get();
        MeshDraw draw;
        draw.mesh = filter->mesh();
        draw.texture = material ? material->mainTexture().get() : nullptr;
        // The material colour is taken only without a texture; a textured draw keeps the white
        // default.
        if (!draw.texture && material) draw.color = material->color();
        const Mat4 model = renderer->transform().localToWorldMatrix();
        draw.modelViewProjection = viewProjection * model;
        draw.modelView = view * model;
        draw.lit = material && material->lit();
        // A texture's format alone decides for a textured mesh: RGBA32 is see-through even if
        // every pixel is opaque, and RGB24 is opaque even if the material colour has alpha 0.5.
        const bool translucent = draw.texture ? draw.texture->format() == TextureFormat::RGBA32
                                              : (material && material->color().a < 1.0f);
        (translucent ? list.seeThrough : list.opaque).push_back(std::move(draw));
    }
    return list;
}

}  // namespace pagepop::engine

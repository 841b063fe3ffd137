#pragma once
#include <memory>
#include <vector>

#include "engine/core/Engine.hpp"
#include "engine/core/SceneObject.hpp"
#include "engine/render/Camera.hpp"
#include "engine/gl/EglContext.hpp"
#include "engine/gl/GlRenderer.hpp"
#include "engine/render/Material.hpp"
#include "engine/render/Mesh.hpp"
#include "engine/render/MeshFilter.hpp"
#include "engine/render/MeshRenderer.hpp"
#include "engine/render/Texture.hpp"
#include "engine/ui/UiDrawList.hpp"

namespace pagepop::test {

// An engine with a headless EGL renderer installed as its render step, for tests that look
// at real rendered pixels. Members are destroyed renderer first, engine last.
struct HeadlessRender {
    explicit HeadlessRender(int width = 160, int height = 120)
        : context(width, height), renderer(context, width, height) {
        renderer.setUiSource(engine::collectUiDrawList);
        renderer.install(engine);
    }

    // Runs one frame and returns what it rendered.
    engine::Texture frame(float dt = 1.0f / 60.0f) {
        engine.runFrame(dt);
        return renderer.readFrame();
    }

    // A camera object at `position` looking along +z (rotated by `euler` degrees).
    engine::Camera& addCamera(engine::Vec3 position = {}, engine::Vec3 euler = {}, float fov = 60.0f) {
        engine::SceneObject& o = engine.createObject("Camera");
        o.transform().setPosition(position);
        o.transform().setEulerAngles(euler);
        engine::Camera& c = o.addComponent<engine::Camera>();
        c.setFieldOfView(fov);
        return c;
    }

    engine::Engine engine;
    engine::EglContext context;
    engine::GlRenderer renderer;
};

// A w x h quad in the local x-y plane around the origin, facing -z (a camera looking along
// +z sees its front), UV (0, 0) at its bottom-left corner.
inline std::shared_ptr<engine::Mesh> quadMesh(float w = 1.0f, float h = 1.0f) {
    auto m = std::make_shared<engine::Mesh>();
    m->name = "quad";
    m->positions = {{-w / 2, -h / 2, 0}, {w / 2, -h / 2, 0}, {w / 2, h / 2, 0}, {-w / 2, h / 2, 0}};
    m->uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    m->triangles = {0, 2, 1, 0, 3, 2};  // clockwise seen from -z
    m->recalculateBounds();
    return m;
}

// A texture filled with one colour.
inline std::shared_ptr<engine::Texture> solidTexture(engine::Color32 c, int w = 4, int h = 4,
                                             engine::TextureFormat format = engine::TextureFormat::RGB24) {
    auto t = std::make_shared<engine::Texture>(w, h, format);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) t->setPixel(x, y, c);
    t->apply();
    return t;
}

// A size x size texture of four one-coloured quarters: bottom-left, bottom-right, top-left,
// top-right. Quarters of 4 x 4 texels keep their centres clean under bilinear filtering.
inline std::shared_ptr<engine::Texture> quadrantTexture(engine::Color32 bl, engine::Color32 br, engine::Color32 tl, engine::Color32 tr, int size = 8) {
    auto t = std::make_shared<engine::Texture>(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const bool right = x >= size / 2, top = y >= size / 2;
            t->setPixel(x, y, top ? (right ? tr : tl) : (right ? br : bl));
        }
    t->apply();
    return t;
}

// An object with a quad mesh and a renderer of `material` (none: no material).
inline engine::SceneObject& addQuad(engine::Engine& engine, engine::Vec3 position, std::shared_ptr<engine::Material> material, float size = 1.0f,
                            const char* name = "Quad") {
    engine::SceneObject& o = engine.createObject(name);
    o.transform().setPosition(position);
    o.addComponent<engine::MeshFilter>(quadMesh(size, size));
    o.addComponent<engine::MeshRenderer>(std::move(material));
    return o;
}

}  // namespace pagepop::test

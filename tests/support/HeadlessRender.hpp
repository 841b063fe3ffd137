#pragma once
#include <memory>
#include <vector>

#include "engine/core/Engine.hpp"
#include "engine/core/SceneObject.hpp"
#include "engine/render/Camera.hpp"
#include "engine/render/EglContext.hpp"
#include "engine/render/GlRenderer.hpp"
#include "engine/render/Material.hpp"
#include "engine/render/Mesh.hpp"
#include "engine/render/MeshFilter.hpp"
#include "engine/render/MeshRenderer.hpp"
#include "engine/render/Texture.hpp"

namespace pagepop::test {

// An engine with a headless EGL renderer installed as its render step, for tests that look
// at real rendered pixels. Members are destroyed renderer first, engine last.
struct HeadlessRender {
    explicit HeadlessRender(int width = 160, int height = 120)
        : context(width, height), renderer(context, width, height) {
        renderer.install(engine);
    }

    // Runs one frame and returns what it rendered.
    Texture frame(float dt = 1.0f / 60.0f) {
        engine.runFrame(dt);
        return renderer.readFrame();
    }

    // A camera object at `position` looking along +z (rotated by `euler` degrees).
    Camera& addCamera(Vec3 position = {}, Vec3 euler = {}, float fov = 60.0f) {
        SceneObject& o = engine.createObject("Camera");
        o.transform().setPosition(position);
        o.transform().setEulerAngles(euler);
        Camera& c = o.addComponent<Camera>();
        c.setFieldOfView(fov);
        return c;
    }

    Engine engine;
    EglContext context;
    GlRenderer renderer;
};

// A w x h quad in the local x-y plane around the origin, facing -z (a camera looking along
// +z sees its front), UV (0, 0) at its bottom-left corner.
inline std::shared_ptr<Mesh> quadMesh(float w = 1.0f, float h = 1.0f) {
    auto m = std::make_shared<Mesh>();
    m->name = "quad";
    m->positions = {{-w / 2, -h / 2, 0}, {w / 2, -h / 2, 0}, {w / 2, h / 2, 0}, {-w / 2, h / 2, 0}};
    m->uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    m->triangles = {0, 2, 1, 0, 3, 2};  // clockwise seen from -z
    m->recalculateBounds();
    return m;
}

// A texture filled with one colour.
inline std::shared_ptr<Texture> solidTexture(Color32 c, int w = 4, int h = 4,
                                             TextureFormat format = TextureFormat::RGB24) {
    auto t = std::make_shared<Texture>(w, h, format);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) t->setPixel(x, y, c);
    t->apply();
    return t;
}

// A size x size texture of four one-coloured quarters: bottom-left, bottom-right, top-left,
// top-right. Quarters of 4 x 4 texels keep their centres clean under bilinear filtering.
inline std::shared_ptr<Texture> quadrantTexture(Color32 bl, Color32 br, Color32 tl, Color32 tr, int size = 8) {
    auto t = std::make_shared<Texture>(size, size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const bool right = x >= size / 2, top = y >= size / 2;
            t->setPixel(x, y, top ? (right ? tr : tl) : (right ? br : bl));
        }
    t->apply();
    return t;
}

// An object with a quad mesh and a renderer of `material` (none: no material).
inline SceneObject& addQuad(Engine& engine, Vec3 position, std::shared_ptr<Material> material, float size = 1.0f,
                            const char* name = "Quad") {
    SceneObject& o = engine.createObject(name);
    o.transform().setPosition(position);
    o.addComponent<MeshFilter>(quadMesh(size, size));
    o.addComponent<MeshRenderer>(std::move(material));
    return o;
}

}  // namespace pagepop::test

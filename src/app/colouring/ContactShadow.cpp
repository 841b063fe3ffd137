/*
 * Measures the meshes below the object once, on creation, then hangs a flat quad under it that
 * carries a painted fall-off texture. The fields are read at that moment, so changing them later
 * leaves the existing child as it is. The two helpers are static and depend on their arguments
 * alone.
 */
#include "app/colouring/ContactShadow.hpp"

#include <algorithm>
#include <cmath>

#include "app/colouring/DontColorThis.hpp"
#include "engine/core/SceneObject.hpp"
#include "engine/render/Material.hpp"
#include "engine/render/MeshFilter.hpp"
#include "engine/render/MeshRenderer.hpp"

namespace pagepop::app {

using namespace pagepop::engine;
namespace {

constexpr int kBlobPixels = 64;

}  // namespace

Bounds ContactShadow::localBounds(const SceneObject& object) {
    bool any = false;
    Bounds box;
    for (const MeshFilter* filter : object.getComponentsInChildren<MeshFilter>(true)) {
        if (!filter->mesh() || filter->object().name() == "ContactShadow") continue;  // an earlier shadow
        Mat4 m = Mat4::identity();
        // The walk stops before `object`, which keeps its own transform out. Each parent's matrix
        // goes on the left, so a point passes through its nearest transform first.
        for (const SceneObject* o = &filter->object(); o && o != &object; o = o->parent()) m = o->transform().localMatrix() * m;
        const Vec3 lo = filter->bounds().min(), hi = filter->bounds().max();
        // The bits of i pick the side on each axis: i = 5 gives hi.x, lo.y, hi.z. All eight
        // corners are needed because a rotation can make any of them the extreme.
        for (int i = 0; i < 8; ++i) {
            const Vec3 p = m.transformPoint({i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z});
            // The first corner replaces the default box, which would otherwise count toward the
            // result; with no mesh at all that default is returned.
            if (!any) box = Bounds{p, {}};
            box.encapsulate(p);
            any = true;
        }
    }
    return box;
}

std::shared_ptr<Texture> ContactShadow::blob(int size, float opacity) {
    auto t = std::make_shared<Texture>(size, size, TextureFormat::RGBA32);
    auto px = t->mutablePixels();
    const float c = (static_cast<float>(size) - 1.0f) / 2.0f;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // For size 64, c is 31.5 and the divisor 32; a corner pixel gets r of about 1.39,
            // which the clamp turns into u = 1 and so alpha 0.
            const float r = std::hypot(static_cast<float>(x) - c, static_cast<float>(y) - c) / (c + 0.5f);
            // Smooth fall-off, flat for the inner third so the middle reads as one patch.
            const float u = std::clamp((r - 0.3f) / 0.7f, 0.0f, 1.0f);
            const float a = opacity * (1.0f - u * u * (3.0f - 2.0f * u));
            px[(static_cast<std::size_t>(y) * static_cast<std::size_t>(size) + static_cast<std::size_t>(x)) * 4 + 3] =
                static_cast<std::uint8_t>(std::lround(std::clamp(a, 0.0f, 1.0f) * 255.0f));
        }
    t->apply();
    return t;
}

void ContactShadow::onCreate() {
    const Bounds box = localBounds(object());
    const float hx = box.extents().x * spread, hz = box.extents().z * spread;
    auto mesh = std::make_shared<Mesh>();
    mesh->name = "contact shadow";
    mesh->positions = {{-hx, 0, -hz}, {-hx, 0, hz}, {hx, 0, hz}, {hx, 0, -hz}};
    mesh->uvs = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    mesh->triangles = {0, 1, 2, 0, 2, 3};  // clockwise seen from +y
    mesh->recalculateBounds();

    SceneObject& s = object().createChild("ContactShadow");
    s.transform().setLocalPosition({box.center.x, box.min().y + lift, box.center.z});
    s.addComponent<MeshFilter>(mesh);
    s.addComponent<MeshRenderer>(std::make_shared<Material>(blob(kBlobPixels, opacity)));
    s.addComponent<DontColorThis>();
    shadow_ = s.handle();
}

}  // namespace pagepop::app

/*
 * Gives the renderer its own material copy on first write access, and derives a world-space box
 * from the MeshFilter's mesh.
 */
#include "engine/render/MeshRenderer.hpp"

#include "engine/core/SceneObject.hpp"
#include "engine/render/MeshFilter.hpp"

namespace pagepop::engine {

void MeshRenderer::setSharedMaterial(std::shared_ptr<Material> material) {
    material_ = std::move(material);
    // Makes the next material() call copy again, so writes through it don't reach the object
    // passed in here.
    owned_ = false;
}

Material& MeshRenderer::material() {
    if (!owned_) {
        material_ = material_ ? std::make_shared<Material>(*material_) : std::make_shared<Material>();
        owned_ = true;
    }
    return *material_;
}

MeshFilter* MeshRenderer::meshFilter() const { return getComponent<MeshFilter>(); }

Bounds MeshRenderer::bounds() const {
    const MeshFilter* filter = meshFilter();
    const Mat4 toWorld = transform().localToWorldMatrix();
    if (!filter || !filter->mesh()) return Bounds{toWorld.transformPoint(Vec3::zero()), Vec3::zero()};
    const Bounds local = filter->bounds();
    const Vec3 lo = local.min(), hi = local.max();
    Bounds out{toWorld.transformPoint(lo), Vec3::zero()};
    // Bits 1, 2 and 4 pick hi for x, y and z: corner 5 is (hi.x, lo.y, hi.z). Corner 0 already
    // seeds the box; rotation can make any corner the extreme.
    for (int corner = 1; corner < 8; ++corner) {
        const Vec3 p{(corner & 1) ? hi.x : lo.x, (corner & 2) ? hi.y : lo.y, (corner & 4) ? hi.z : lo.z};
        out.encapsulate(toWorld.transformPoint(p));
    }
    return out;
}

}  // namespace pagepop::engine

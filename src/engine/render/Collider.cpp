#include "engine/render/Collider.hpp"

#include <cmath>

#include "engine/core/SceneObject.hpp"

namespace pagepop::engine {

std::optional<RaycastHit> Collider::raycast(const Ray& worldRay, float maxDistance) const {
    const Mat4 toWorld = transform().localToWorldMatrix();
    // A collapsed (zero-scale) object has no surface to hit.
    if (std::fabs(toWorld.determinant()) < 1e-12f) return std::nullopt;
    const Mat4 toLocal = toWorld.inverse();
    const Ray localRay{toLocal.transformPoint(worldRay.origin), toLocal.transformDirection(worldRay.direction)};
    const auto hit = raycastLocal(localRay, maxDistance);
    if (!hit) return std::nullopt;
    // Normals go through the inverse transpose so they stay perpendicular under non-uniform scale.
    const Mat4 normalMatrix = toLocal.transposed();
    Vec3 normal = normalMatrix.transformDirection(hit->normal).normalized();
    if (Vec3::dot(normal, worldRay.direction) > 0.0f) normal = -normal;
    return RaycastHit{worldRay.pointAt(hit->t), normal, hit->t, const_cast<Collider*>(this)};
}

}  // namespace pagepop::engine

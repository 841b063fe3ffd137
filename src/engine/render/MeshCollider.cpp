/*
 * Tests a local-space ray against the triangles of one mesh in turn and keeps the nearest hit
 * within maxT.
 */
#include "engine/render/MeshCollider.hpp"

#include <cmath>

#include "engine/core/SceneObject.hpp"
#include "engine/render/MeshFilter.hpp"

namespace pagepop::engine {

std::optional<Collider::LocalHit> MeshCollider::raycastLocal(const Ray& ray, float maxT) const {
    const Mesh* mesh = mesh_.get();
    if (!mesh)
        if (const auto* filter = getComponent<MeshFilter>()) mesh = filter->mesh().get();
    // Indices checked here let the loop read positions without range tests.
    if (!mesh || !mesh->valid()) return std::nullopt;

    std::optional<LocalHit> best;
    float bestT = maxT;
    const auto& p = mesh->positions;
    // Moller-Trumbore, without culling so that a page plane is hit from above and below.
    for (std::size_t i = 0; i + 2 < mesh->triangles.size(); i += 3) {
        const Vec3 a = p[mesh->triangles[i]], b = p[mesh->triangles[i + 1]], c = p[mesh->triangles[i + 2]];
        const Vec3 e1 = b - a, e2 = c - a;
        const Vec3 h = Vec3::cross(ray.direction, e2);
        const float det = Vec3::dot(e1, h);
        // Near zero, the ray is parallel to the triangle or the triangle has no area, so there is
        // no usable inverse.
        if (std::fabs(det) < 1e-12f) continue;
        const float inv = 1.0f / det;
        const Vec3 s = ray.origin - a;
        const float u = Vec3::dot(s, h) * inv;
        if (u < 0.0f || u > 1.0f) continue;
        const Vec3 q = Vec3::cross(s, e1);
        const float v = Vec3::dot(ray.direction, q) * inv;
        if (v < 0.0f || u + v > 1.0f) continue;
        const float t = Vec3::dot(e2, q) * inv;
        // bestT starts at maxT and shrinks with each hit; on a tie the later triangle wins.
        if (t < 0.0f || t > bestT) continue;
        bestT = t;
        // The normal points out of the front even when the back is hit, and is not unit length.
        best = LocalHit{t, Vec3::cross(e1, e2)};
    }
    return best;
}

}  // namespace pagepop::engine

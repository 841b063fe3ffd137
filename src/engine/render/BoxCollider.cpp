/*
 * Intersects a ray with an axis-aligned box by the slab method. The base class carries the world
 * ray into local space and calls raycastLocal(), which returns the entry parameter and the normal
 * of the face that was entered.
 */
#include "engine/render/BoxCollider.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/SceneObject.hpp"
#include "engine/render/MeshFilter.hpp"

namespace pagepop::engine {

BoxCollider::BoxCollider() {
    if (const auto* filter = getComponent<MeshFilter>(); filter && filter->mesh()) box_ = filter->bounds();
}

std::optional<Collider::LocalHit> BoxCollider::raycastLocal(const Ray& ray, float maxT) const {
    const Vec3 lo = box_.min(), hi = box_.max();
    const float origin[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
    const float dir[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    const float los[3] = {lo.x, lo.y, lo.z};
    const float his[3] = {hi.x, hi.y, hi.z};
    float tEnter = -std::numeric_limits<float>::infinity();
    float tExit = std::numeric_limits<float>::infinity();
    int enterAxis = -1;
    float enterSign = 0.0f;
    // Slabs: the ray is inside the box between the last entry and the first exit.
    for (int axis = 0; axis < 3; ++axis) {
        // A ray parallel to this slab would divide by zero. It misses when it starts outside the
        // slab; otherwise the axis sets no limit.
        if (std::fabs(dir[axis]) < 1e-20f) {
            if (origin[axis] < los[axis] || origin[axis] > his[axis]) return std::nullopt;
            continue;
        }
        // For a box from -0.5 to 0.5, origin z = -2 and direction z = 1 give t0 = 1.5, t1 = 2.5
        // and normal (0, 0, -1).
        float t0 = (los[axis] - origin[axis]) / dir[axis];
        float t1 = (his[axis] - origin[axis]) / dir[axis];
        float sign = -1.0f;  // entering through the low face
        if (t0 > t1) {
            std::swap(t0, t1);
            sign = 1.0f;
        }
        if (t0 > tEnter) {
            tEnter = t0;
            enterAxis = axis;
            enterSign = sign;
        }
        tExit = std::min(tExit, t1);
        if (tEnter > tExit) return std::nullopt;
    }
    // A negative tEnter means the box lies behind the origin or around it.
    if (enterAxis < 0 || tEnter < 0.0f || tEnter > maxT) return std::nullopt;
    Vec3 normal;
    (enterAxis == 0 ? normal.x : enterAxis == 1 ? normal.y : normal.z) = enterSign;
    return LocalHit{tEnter, normal};
}

}  // namespace pagepop::engine

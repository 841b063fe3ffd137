#pragma once
#include "engine/math/Vec3.hpp"

namespace pagepop::engine {

class Collider;

// Where a world-space ray met a collider. `collider` is valid within the call only.
struct RaycastHit {
    Vec3 point;
    // Unit surface normal at the hit, facing the side the ray came from.
    Vec3 normal;
    // Along the ray, in world units.
    float distance = 0.0f;
    Collider* collider = nullptr;
};

}  // namespace pagepop::engine

#pragma once
#include <limits>
#include <optional>

#include "engine/core/Component.hpp"
#include "engine/math/Mat4.hpp"
#include "engine/math/Ray.hpp"
#include "engine/render/RaycastHit.hpp"

namespace pagepop::engine {

// A shape on an object that rays (pointer picking) can hit. Its enabled flag is the
// component's; only enabled colliders on active objects are hit by pickCollider(). An
// object with a collapsed (zero) scale is never hit.
class Collider : public Component {
public:
    // The nearest hit of a world-space ray (unit direction) within `maxDistance`, or none.
    // Works whether or not the collider is enabled; callers that pick check that themselves.
    [[nodiscard]] std::optional<RaycastHit> raycast(const Ray& worldRay,
                                                    float maxDistance = std::numeric_limits<float>::infinity()) const;

protected:
    // The hit in local space: `localRay` is the world ray carried into local space (its
    // direction is not unit length), so a parameter t means the same point in either space.
    struct LocalHit {
        float t = 0.0f;
        Vec3 normal;  // local normal, any length
    };
    [[nodiscard]] virtual std::optional<LocalHit> raycastLocal(const Ray& localRay, float maxT) const = 0;
};

}  // namespace pagepop::engine

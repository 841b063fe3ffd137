#pragma once
#include <limits>
#include <optional>

#include "engine/math/Ray.hpp"
#include "engine/math/Vec2.hpp"
#include "engine/render/RaycastHit.hpp"

namespace pagepop::engine {

class Engine;
class SceneObject;

// The nearest hit of a world-space ray (unit direction) on the enabled colliders of active
// objects in the engine's loaded scenes, within `maxDistance`. Ties go to the collider
// found first (active scene first, hierarchy order).
[[nodiscard]] std::optional<RaycastHit> raycastColliders(Engine& engine, const Ray& ray,
                                                         float maxDistance = std::numeric_limits<float>::infinity());

// The object whose collider is hit first by the main camera's ray through `screenPos`
// (pixels from the bottom-left), or null when nothing is hit or there is no main camera.
// Pointer input calls this after the UI did not take the pointer.
[[nodiscard]] SceneObject* pickCollider(Engine& engine, Vec2 screenPos);

}  // namespace pagepop::engine

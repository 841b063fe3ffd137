/*
 * Finds the closest collider along a ray by asking the candidates one after another, narrowing the
 * search with every nearer hit; picking at a screen position first turns it into a main camera
 * ray.
 */
#include "engine/render/Picking.hpp"

#include "engine/core/Engine.hpp"
#include "engine/render/Camera.hpp"
#include "engine/render/Collider.hpp"

namespace pagepop::engine {

std::optional<RaycastHit> raycastColliders(Engine& engine, const Ray& ray, float maxDistance) {
    std::optional<RaycastHit> best;
    for (Collider* collider : engine.findObjectsOfType<Collider>()) {
        if (!collider->isActiveAndEnabled() || collider->destroying()) continue;
        // After a hit at distance 5, the next collider is asked to look no further than 5.
        const float reach = best ? best->distance : maxDistance;
        auto hit = collider->raycast(ray, reach);
        if (hit && (!best || hit->distance < best->distance)) best = hit;
    }
    return best;
}

SceneObject* pickCollider(Engine& engine, Vec2 screenPos) {
    const Camera* camera = Camera::main(engine);
    if (!camera) return nullptr;
    const auto hit = raycastColliders(engine, camera->screenPointToRay(screenPos));
    return hit ? &hit->collider->object() : nullptr;
}

}  // namespace pagepop::engine

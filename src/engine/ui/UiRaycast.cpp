/*
 * Finds the graphic under a screen point with the same tree walk that builds the draw list, then
 * climbs to the control that takes the pointer.
 */
#include "engine/ui/UiRaycast.hpp"

#include "engine/core/Engine.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/UiGraphic.hpp"
#include "engine/ui/UiSelectable.hpp"
#include "engine/ui/UiTree.hpp"

namespace pagepop::engine {

UiGraphic* UiRaycast::hit(Engine& engine, Vec2 screen) {
    UiGraphic* top = nullptr;
    UiTree::walk(engine, [&](const UiNode& node) {
        if (!node.raycasts) return true;
        for (UiGraphic* g : node.object->getComponents<UiGraphic>()) {
            if (!g->enabled() || !g->raycastTarget()) continue;
            const auto local = RectTransform::unproject(node.toScreen, screen);
            // Later nodes are drawn over earlier ones, so each match replaces the last and the
            // walk has to run to its end.
            if (local && node.rect.contains(*local)) top = g;
        }
        return true;
    });
    return top;
}

SceneObject& UiRaycast::receiverOf(UiGraphic& hit) {
    // Only the enabled flag counts here: a control that is not interactable still takes the hit.
    for (SceneObject* o = &hit.object(); o; o = o->parent())
        for (const UiSelectable* s : o->getComponents<UiSelectable>())
            if (s->enabled()) return *o;
    return hit.object();
}

SceneObject* UiRaycast::targetAt(Engine& engine, Vec2 screen) {
    UiGraphic* g = hit(engine, screen);
    return g ? &receiverOf(*g) : nullptr;
}

}  // namespace pagepop::engine

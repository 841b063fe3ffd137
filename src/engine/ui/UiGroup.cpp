/*
 * Works out what the groups on an object and its ancestors add up to, by climbing from the object
 * to its root. Nothing is cached, so a changed switch counts at the very next call.
 */
#include "engine/ui/UiGroup.hpp"

#include <algorithm>
#include <cmath>

#include "engine/core/SceneObject.hpp"

namespace pagepop::engine {

// NaN is caught first because std::clamp would hand it back and spoil every product it enters.
void UiGroup::setAlpha(float alpha) { alpha_ = std::isnan(alpha) ? 0.0f : std::clamp(alpha, 0.0f, 1.0f); }

float UiGroup::effectiveAlpha() const { return alphaAt(object()); }

float UiGroup::alphaAt(const SceneObject& object) {
    float a = 1.0f;
    // Enabled groups of 0.5 and 0.4 on the way up give 0.2.
    for (const SceneObject* o = &object; o; o = o->parent())
        for (const UiGroup* g : o->getComponents<UiGroup>())
            if (g->enabled()) a *= g->alpha_;
    return a;
}

bool UiGroup::interactableAt(const SceneObject& object) {
    for (const SceneObject* o = &object; o; o = o->parent())
        for (const UiGroup* g : o->getComponents<UiGroup>())
            if (g->enabled() && !g->interactable_) return false;
    return true;
}

bool UiGroup::raycastsAt(const SceneObject& object) {
    for (const SceneObject* o = &object; o; o = o->parent())
        for (const UiGroup* g : o->getComponents<UiGroup>())
            if (g->enabled() && !g->blocksRaycasts_) return false;
    return true;
}

}  // namespace pagepop::engine

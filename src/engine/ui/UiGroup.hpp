#pragma once
#include "engine/core/Component.hpp"

namespace pagepop::engine {

// Opacity and interaction switches for a UI element and everything under it. Alphas of
// nested groups multiply; a group counts while its own enabled flag is on.
class UiGroup : public Component {
public:
    [[nodiscard]] float alpha() const { return alpha_; }
    // Clamped to 0..1 (NaN counts as 0).
    void setAlpha(float alpha);
    // This group's alpha times that of every enclosing group.
    [[nodiscard]] float effectiveAlpha() const;

    // Off: buttons and input fields under the group do not react.
    [[nodiscard]] bool interactable() const { return interactable_; }
    void setInteractable(bool on) { interactable_ = on; }
    // Off: the elements under the group are not hit by pointers (they pass through).
    [[nodiscard]] bool blocksRaycasts() const { return blocksRaycasts_; }
    void setBlocksRaycasts(bool on) { blocksRaycasts_ = on; }

    // The product of the alphas of the groups on `object` and its ancestors (1 with none).
    [[nodiscard]] static float alphaAt(const SceneObject& object);
    // False when a group on `object` or an ancestor is not interactable.
    [[nodiscard]] static bool interactableAt(const SceneObject& object);
    // False when a group on `object` or an ancestor does not block raycasts.
    [[nodiscard]] static bool raycastsAt(const SceneObject& object);

private:
    float alpha_ = 1.0f;
    bool interactable_ = true;
    bool blocksRaycasts_ = true;
};

}  // namespace pagepop::engine

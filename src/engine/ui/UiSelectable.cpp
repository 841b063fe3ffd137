/*
 * Combines a control's own switch with its enabled state and enclosing groups, and tells derived
 * classes when that switch really changes.
 */
#include "engine/ui/UiSelectable.hpp"

#include "engine/ui/UiGroup.hpp"

namespace pagepop::engine {

void UiSelectable::setInteractable(bool on) {
    if (interactable_ == on) return;
    interactable_ = on;
    onInteractableChanged();
}

bool UiSelectable::isInteractable() const {
    return interactable_ && isActiveAndEnabled() && UiGroup::interactableAt(object());
}

}  // namespace pagepop::engine

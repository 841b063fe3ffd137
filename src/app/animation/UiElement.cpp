/*
 * Fetches a component's sibling RectTransform or UiGroup as a reference, turning a missing one
 * into a std::logic_error.
 */
#include "app/animation/UiElement.hpp"

#include <stdexcept>
#include <string>

namespace pagepop::app {

// Keeps no handle, unlike the Sibling overload, so a per-frame caller would repeat the lookup by
// type.
RectTransform& requireRect(const Component& component) {
    if (auto* rect = component.getComponent<RectTransform>()) return *rect;
    throw std::logic_error(component.describe() + " needs a RectTransform on its object");
}

UiGroup& requireGroup(const Component& component) {
    if (auto* group = component.getComponent<UiGroup>()) return *group;
    throw std::logic_error(component.describe() + " needs a UiGroup on its object");
}

}  // namespace pagepop::app

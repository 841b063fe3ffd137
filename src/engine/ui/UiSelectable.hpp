#pragma once
#include "engine/core/Component.hpp"

namespace pagepop::engine {

// The base of UI controls that take pointers (buttons, input fields). A pointer that hits
// a graphic goes to the nearest control on the graphic's object or its ancestors, so a
// button's label or icon does not swallow its clicks.
class UiSelectable : public Component {
public:
    [[nodiscard]] bool interactable() const { return interactable_; }
    void setInteractable(bool on);
    // Own flag on, enabled, and no enclosing UI group forbids interaction.
    [[nodiscard]] bool isInteractable() const;

protected:
    virtual void onInteractableChanged() {}

private:
    bool interactable_ = true;
};

}  // namespace pagepop::engine

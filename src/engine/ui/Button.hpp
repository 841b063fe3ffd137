#pragma once
#include <string>

#include "engine/core/Event.hpp"
#include "engine/core/Handle.hpp"
#include "engine/render/Color.hpp"
#include "engine/ui/UiImage.hpp"
#include "engine/ui/UiSelectable.hpp"

namespace pagepop::engine {

// A clickable UI element. A click is a pointer that goes down on the button and comes up
// over it again while the button is interactable; the click listeners then run in the
// order they subscribed. The target image is tinted for the state: normal, pressed (held
// down with the pointer over the button) or disabled.
class Button : public UiSelectable {
public:
    Button();

    // Raised on each click.
    Event<> onClick;
    // Subscribes a named operation of another component (see Component::registerOperation);
    // a click after that component is gone does nothing.
    EventToken bindOperation(Component& target, std::string operation);
    // Clicks as if by a pointer (when interactable).
    void click();

    // The image tinted for the state; the image on the button's own object unless set.
    [[nodiscard]] UiImage* targetImage() const { return targetImage_.get(); }
    void setTargetImage(UiImage* image);

    struct Tints {
        Color normal = Color::white();
        Color pressed{0.78f, 0.78f, 0.78f, 1.0f};
        Color disabled{0.78f, 0.78f, 0.78f, 0.5f};
    };
    [[nodiscard]] const Tints& tints() const { return tints_; }
    void setTints(const Tints& t);

    [[nodiscard]] bool isPressed() const { return pressed_ && over_; }

protected:
    void onCreate() override;
    void onUpdate() override;
    void onDisable() override;
    void onPointerDown(const PointerEvent& e) override;
    void onDrag(const PointerEvent& e) override;
    void onPointerUp(const PointerEvent& e) override;
    void onInteractableChanged() override { refreshTint(); }

private:
    [[nodiscard]] bool pointerOverMe(Vec2 screen) const;
    void refreshTint();

    Handle<UiImage> targetImage_;
    Tints tints_;
    bool pressed_ = false;
    bool over_ = false;
    int pointerId_ = 0;
};

}  // namespace pagepop::engine

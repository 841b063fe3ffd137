/*
 * Turns pointer events into clicks and keeps the target image's tint in step with the button's
 * state. A press remembers its pointer, and drag and release events from other pointers are
 * ignored until it ends. Whether the pointer is over the button is decided by a UI raycast, so an
 * element that takes the hit in front of it counts as outside.
 */
#include "engine/ui/Button.hpp"

#include "engine/core/Engine.hpp"
#include "engine/ui/UiRaycast.hpp"

namespace pagepop::engine {

Button::Button() : targetImage_(object().getComponent<UiImage>()) {}

EventToken Button::bindOperation(Component& target, std::string operation) {
    // The listener holds a handle, not a reference, and looks the component up at each click.
    return onClick.subscribe([handle = target.handle(), op = std::move(operation)] {
        if (Component* c = handle.get()) c->callOperation(op);
    });
}

void Button::click() {
    if (isInteractable()) onClick.raise();
}

void Button::setTargetImage(UiImage* image) {
    // The old image gets a white state tint back, otherwise it would keep the last pressed or
    // disabled look.
    if (UiImage* old = targetImage_.get(); old && old != image) old->setStateTint(Color::white());
    targetImage_ = image;
    refreshTint();
}

void Button::setTints(const Tints& t) {
    tints_ = t;
    refreshTint();
}

bool Button::pointerOverMe(Vec2 screen) const { return UiRaycast::targetAt(engine(), screen) == &object(); }

void Button::refreshTint() {
    UiImage* image = targetImage_.get();
    if (!image) return;
    if (!isInteractable())
        image->setStateTint(tints_.disabled);
    else
        image->setStateTint(isPressed() ? tints_.pressed : tints_.normal);
}

void Button::onCreate() {
    // The constructor finds an image only if the object already had one; this second look catches
    // one added since, and leaves a chosen target alone.
    if (!targetImage_) setTargetImage(getComponent<UiImage>());
}

// Groups above the button can change its interactable state without telling it.
void Button::onUpdate() { refreshTint(); }

void Button::onDisable() {
    // Dropping the press here means a release arriving later cannot count as a click.
    pressed_ = over_ = false;
    if (UiImage* image = targetImage_.get()) image->setStateTint(tints_.normal);
}

void Button::onPointerDown(const PointerEvent& e) {
    if (!isInteractable() || pressed_) return;
    pressed_ = true;
    over_ = true;
    pointerId_ = e.pointerId;
    refreshTint();
}

void Button::onDrag(const PointerEvent& e) {
    if (!pressed_ || e.pointerId != pointerId_) return;
    over_ = pointerOverMe(e.position);
    refreshTint();
}

void Button::onPointerUp(const PointerEvent& e) {
    if (!pressed_ || e.pointerId != pointerId_) return;
    pressed_ = over_ = false;
    // Decided from the release position, not from the last drag, as the pointer may have moved
    // since.
    const bool clicked = isInteractable() && pointerOverMe(e.position);
    refreshTint();
    // Listeners run last, when the press has been cleared and the tint updated, so they see
    // isPressed() as false.
    if (clicked) onClick.raise();
}

}  // namespace pagepop::engine

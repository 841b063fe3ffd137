/*
 * Turns drag movement into rotation by measuring each drag event against the previous one.
 * pointerId_ ties the down, drag and up events to one pointer and is -1 while none is held.
 */
#include "app/interaction/Rotate.hpp"

#include "engine/core/Transform.hpp"
#include "engine/input/Input.hpp"

namespace pagepop::app {

using namespace pagepop::engine;

void Rotate::onPointerDown(const PointerEvent& e) {
    if (pointerId_ >= 0) return;
    pointerId_ = e.pointerId;
    initialMousePos = {e.position.x, e.position.y, 0.0f};
}

void Rotate::onDrag(const PointerEvent& e) {
    if (e.pointerId != pointerId_) return;
    mousePos = {e.position.x, e.position.y, 0.0f};
    if (Input::touchCount() <= 1) {
        Vec3 euler = transform().localEulerAngles();
        switch (rotatePivot) {
            case RotatePivot::ROTATE_X: euler.x -= mousePos.y - initialMousePos.y; break;
            case RotatePivot::ROTATE_Y: euler.y -= mousePos.x - initialMousePos.x; break;
            case RotatePivot::ROTATE_Z: euler.z -= mousePos.x - initialMousePos.x; break;
            default: break;
        }
        transform().setLocalEulerAngles(euler);
    }
    // Moved on even when a second touch suppressed the turn, so the next step measures only its
    // own movement.
    initialMousePos = mousePos;
}

void Rotate::onPointerUp(const PointerEvent& e) {
    if (e.pointerId != pointerId_) return;
    release();
}

// An inactive model is sent no release, so the drag ends here instead.
void Rotate::onDisable() { release(); }

// Shared by pointer-up and disabling; with -1 back in place the next pointer to go down can take
// the drag.
void Rotate::release() {
    pointerId_ = -1;
    initialMousePos = {};
}

}  // namespace pagepop::app

#pragma once
#include <cstdint>

#include "engine/core/Component.hpp"
#include "engine/math/Vec3.hpp"

namespace pagepop::app {

// The model's own axis that a drag turns.
enum class RotatePivot : std::int32_t { ROTATE_X = 0, ROTATE_Y = 1, ROTATE_Z = 2 };

// Turns a model (it needs a collider) by dragging one finger over it: one degree per screen
// pixel about one of its own axes, frame by frame while the finger that went down on the
// model is held, also once it has left the model. Dragging right lowers the y (ROTATE_Y) or
// z (ROTATE_Z) angle, dragging up lowers the x angle (ROTATE_X). No turn while two or more
// touches are on the screen; the drag then goes on from where the finger is, without a jump.
class Rotate : public engine::Component {
public:
    RotatePivot rotatePivot = RotatePivot::ROTATE_Y;
    // Pointer position at the previous drag step (at pointer-down for the first), pixels.
    engine::Vec3 initialMousePos;
    // Pointer position at the current drag step.
    engine::Vec3 mousePos;

protected:
    void onPointerDown(const engine::PointerEvent& e) override;
    void onDrag(const engine::PointerEvent& e) override;
    void onPointerUp(const engine::PointerEvent& e) override;
    void onDisable() override;

private:
    void release();

    // The pointer that went down first on the model while none was held; others are ignored
    // so a second finger on the model cannot restart the drag somewhere else.
    int pointerId_ = -1;
};

}  // namespace pagepop::app

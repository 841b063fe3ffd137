#pragma once
#include <stdexcept>

#include "engine/input/InputSystem.hpp"

namespace pagepop::engine {

// This frame's touches from the current input system; none when there is none.
class Input {
public:
    [[nodiscard]] static int touchCount() {
        const InputSystem* in = InputSystem::current();
        return in ? in->touchCount() : 0;
    }
    // Throws std::out_of_range outside 0..touchCount()-1.
    [[nodiscard]] static Touch getTouch(int index) {
        const InputSystem* in = InputSystem::current();
        if (!in) throw std::out_of_range("no touches");
        return in->touch(index);
    }
    // This frame's pinch from the wheel or a touchpad, in pixels of finger spread (see InputSystem).
    [[nodiscard]] static float pinchDelta() {
        const InputSystem* in = InputSystem::current();
        return in ? in->pinchDelta() : 0.0f;
    }
    // Whether `key` was pressed in this frame.
    [[nodiscard]] static bool getKeyDown(Key key) {
        const InputSystem* in = InputSystem::current();
        return in && in->keyDown(key);
    }
    // Where a pointer was last seen.
    [[nodiscard]] static Vec2 pointerPosition() {
        const InputSystem* in = InputSystem::current();
        return in ? in->pointerPosition() : Vec2{};
    }
};

}  // namespace pagepop::engine

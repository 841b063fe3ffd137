#pragma once
#include "engine/math/Vec2.hpp"

namespace pagepop::engine {

enum class PointerPhase { Down, Drag, Up };

// One pointer (touch or mouse) event on a scene object, in screen pixels from the bottom left.
struct PointerEvent {
    Vec2 position;
    Vec2 delta;         // movement since the previous event of this pointer
    int pointerId = 0;  // stable while the pointer is down
};

}  // namespace pagepop::engine

#pragma once
#include "engine/math/Vec2.hpp"

namespace pagepop::engine {

enum class TouchPhase {
    Began,       // went down this frame
    Moved,       // held and moved since the last frame
    Stationary,  // held, not moved
    Ended,       // lifted this frame (still counted in this frame)
};

// One finger (or the mouse, as pointer 0) in the current frame, screen pixels from the
// bottom left.
struct Touch {
    int fingerId = 0;
    Vec2 position;
    Vec2 deltaPosition;  // movement since the last frame; zero in the frame it began
    TouchPhase phase = TouchPhase::Began;
};

}  // namespace pagepop::engine

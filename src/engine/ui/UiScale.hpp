#pragma once
#include "engine/math/Vec2.hpp"

namespace pagepop::engine {

// How UI units map to screen pixels. Without a reference size a UI unit is a pixel. With one,
// the UI is laid out as if the screen were the reference size stretched along one axis, and
// drawn scaled by the smaller of the width and height ratios: the whole reference area fits
// on every screen, and the longer axis gets more room rather than cutting anything off.
// At the reference size itself nothing changes. Anchored positions and sizes are in UI
// units; hits, the draw list and screen rectangles are in screen pixels.
class UiScale {
public:
    // The size the UI was laid out for; (0, 0) turns the scaling off.
    static void setReference(Vec2 size);
    [[nodiscard]] static Vec2 reference() { return reference_; }

    // Screen pixels per UI unit for the current screen (1 without a reference).
    [[nodiscard]] static float factor();
    [[nodiscard]] static float factorFor(Vec2 screen);
    // The screen in UI units: the rectangle that full-screen elements and slides span.
    [[nodiscard]] static Vec2 canvasSize();

private:
    static inline Vec2 reference_{};
};

}  // namespace pagepop::engine

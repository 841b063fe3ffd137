#pragma once
#include "engine/math/Vec2.hpp"
#include "engine/render/Color.hpp"

namespace pagepop::engine {

class Texture;

// One textured quad of the UI, ready to draw: corners in screen pixels from the bottom-left
// corner, in the order bottom-left, bottom-right, top-right, top-left; UVs with (0, 0) at the
// texture's row 0 (its bottom). `color` is the tint with every enclosing UI group's alpha
// already multiplied into `color.a`.
struct UiQuad {
    Vec2 corners[4];
    Vec2 uv[4];
    const Texture* texture = nullptr;  // none draws the plain colour
    Color color;
};

}  // namespace pagepop::engine

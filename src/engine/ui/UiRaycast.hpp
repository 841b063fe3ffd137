#pragma once
#include "engine/math/Vec2.hpp"

namespace pagepop::engine {

class Engine;
class SceneObject;
class UiGraphic;

// Which UI element a screen point hits. Transparency does not matter; a UI group with
// blocksRaycasts off lets pointers through its elements.
class UiRaycast {
public:
    // The topmost (last drawn) enabled graphic under the point that is a raycast target.
    [[nodiscard]] static UiGraphic* hit(Engine& engine, Vec2 screen);
    // Who gets the pointer events of a hit: the nearest enabled control (UiSelectable) on
    // the graphic's object or its ancestors, else the graphic's own object.
    [[nodiscard]] static SceneObject& receiverOf(UiGraphic& hit);
    // receiverOf(hit(...)), or nullptr when no UI is hit.
    [[nodiscard]] static SceneObject* targetAt(Engine& engine, Vec2 screen);
};

}  // namespace pagepop::engine

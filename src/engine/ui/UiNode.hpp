#pragma once
#include "engine/math/Mat4.hpp"
#include "engine/ui/Rect.hpp"

namespace pagepop::engine {

class SceneObject;

// One object of the UI as the draw and hit walks see it: its rectangle in its own space,
// the map from that space to the screen, and what its groups say.
struct UiNode {
    SceneObject* object = nullptr;
    Rect rect;       // own space, relative to the pivot; the parent's when it has no RectTransform
    Mat4 toScreen;   // own space to screen pixels
    float alpha = 1.0f;     // product of the enclosing groups' alphas
    bool raycasts = true;   // no enclosing group lets pointers pass through
};

}  // namespace pagepop::engine

#pragma once
#include "engine/core/Component.hpp"
#include "engine/core/Transform.hpp"
#include "engine/math/Vec2.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/UiGroup.hpp"

namespace pagepop::app {

// What the animation components need from the UI element they sit on.

// The element's RectTransform; throws std::logic_error naming the object when it has none.
RectTransform& requireRect(const Component& component);
// The element's UiGroup; throws std::logic_error naming the object when it has none.
UiGroup& requireGroup(const Component& component);

// The local scale as a 2D value (depth dropped).
[[nodiscard]] inline Vec2 scaleXY(const Transform& t) {
    const Vec3 s = t.localScale();
    return {s.x, s.y};
}
// Writes the local scale as (x, y, 0): the animations keep no depth scale.
inline void setScaleXY(Transform& t, Vec2 s) { t.setLocalScale({s.x, s.y, 0.0f}); }

}  // namespace pagepop::app

#pragma once
#include <stdexcept>
#include <string>

#include "engine/core/Component.hpp"
#include "engine/core/Handle.hpp"
#include "engine/core/SceneObject.hpp"
#include "engine/core/Transform.hpp"
#include "engine/math/Vec2.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/UiGroup.hpp"

namespace pagepop::app {

// What the animation components need from the UI element they sit on.

// A component of the owner's own object, looked up once and remembered through a handle
// until it is destroyed (the animations read it every frame; a lookup by type is slow).
template <class T>
class Sibling {
public:
    // The first T on the owner's object, or nullptr.
    [[nodiscard]] T* find(const engine::Component& owner) const {
        if (T* t = handle_.get()) return t;
        T* t = owner.getComponent<T>();
        if (t) handle_ = t;
        return t;
    }
    // As find; throws std::logic_error naming the owner's object when there is none.
    T& require(const engine::Component& owner, const char* kind) const {
        if (T* t = find(owner)) return *t;
        throw std::logic_error(owner.describe() + " needs a " + kind + " on its object");
    }

private:
    mutable engine::Handle<T> handle_;
};

// The element's RectTransform; throws std::logic_error naming the object when it has none.
inline engine::RectTransform& requireRect(const engine::Component& owner, const Sibling<engine::RectTransform>& rect) {
    return rect.require(owner, "RectTransform");
}
// The element's UiGroup; throws std::logic_error naming the object when it has none.
inline engine::UiGroup& requireGroup(const engine::Component& owner, const Sibling<engine::UiGroup>& group) {
    return group.require(owner, "UiGroup");
}

// The local scale as a 2D value (depth dropped).
[[nodiscard]] inline engine::Vec2 scaleXY(const engine::Transform& t) {
    const engine::Vec3 s = t.localScale();
    return {s.x, s.y};
}
// Writes the local scale as (x, y, 0): the animations keep no depth scale.
inline void setScaleXY(engine::Transform& t, engine::Vec2 s) { t.setLocalScale({s.x, s.y, 0.0f}); }

}  // namespace pagepop::app

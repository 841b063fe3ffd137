#pragma once
#include "app/animation/UiElement.hpp"
#include "engine/core/Component.hpp"
#include "engine/math/Vec2.hpp"

namespace pagepop::app {

// Glides a UI element from wherever it is to an offset from its resting place (or back to
// it) at a constant rate. The newest request wins; there is no stop. The element's
// CanvasAnimation records the resting place on creation.
class MoveAnimation : public engine::Component {
public:
    // The configured offset from the resting place, units of anchored position.
    engine::Vec2 distance;
    // Rate: speed x 100 units of anchored position per second.
    float speed = 5.0f;

    void setDefaultPosition(engine::Vec2 position) { defaultPosition_ = position; }
    // The resting anchored position.
    [[nodiscard]] engine::Vec2 defaultPosition() const { return defaultPosition_; }

    // To the resting place + `distance`.
    void moveToDistanceSet();
    // To the resting place + `dist`.
    void moveToDistanceSet(engine::Vec2 dist);
    // To the resting place.
    void moveToDefaultPos();
    // True from a move's start until it arrives; a deactivation mid-way leaves it true.
    [[nodiscard]] bool isPlaying() const { return playing_; }

private:
    void moveTo(engine::Vec2 where);
    engine::Routine moveRoutine(engine::Vec2 where);

    engine::Vec2 defaultPosition_;
    bool playing_ = false;
    engine::RoutineHandle running_;
    Sibling<engine::RectTransform> rect_;
};

}  // namespace pagepop::app

/*
 * Moves an element's anchored position toward a target by a bounded step per frame. The public
 * moves share moveTo, which stops the earlier routine before starting its own, so that two targets
 * don't compete.
 */
#include "app/animation/MoveAnimation.hpp"

#include "app/animation/UiElement.hpp"
#include "engine/core/Time.hpp"

namespace pagepop::app {

using namespace pagepop::engine;

namespace {
constexpr float kArrived = 0.1f;
}

void MoveAnimation::moveToDistanceSet() { moveTo(defaultPosition_ + distance); }
void MoveAnimation::moveToDistanceSet(Vec2 dist) { moveTo(defaultPosition_ + dist); }
void MoveAnimation::moveToDefaultPos() { moveTo(defaultPosition_); }

void MoveAnimation::moveTo(Vec2 where) {
    requireRect(*this, rect_);
    stopRoutine(running_);
    playing_ = true;
    running_ = startRoutine(moveRoutine(where));
}

Routine MoveAnimation::moveRoutine(Vec2 where) {
    for (;;) {
        RectTransform& rect = requireRect(*this, rect_);
        const Vec2 at = rect.anchoredPosition();
        if (!(Vec2::distance(at, where) > kArrived)) break;
        // At speed 5 and 1/60 s a step is at most about 8.3 units.
        rect.setAnchoredPosition(stepToward(at, where, speed * 100.0f * Time::deltaTime()));
        co_await nextFrame();
    }
    // The loop may end up to 0.1 units away, so the exact target is written.
    requireRect(*this, rect_).setAnchoredPosition(where);
    playing_ = false;
}

}  // namespace pagepop::app

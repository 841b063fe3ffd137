/*
 * Scales an element in or out with one routine per bounce. A start stops the previous routine,
 * sets playing_ and launches a new one, whose loops call advance once a frame until a phase's
 * target is reached. The routine clears playing_ at its own end; stopAnimation, which drops the
 * routine, has to clear it itself.
 */
#include "app/animation/BounceAnimation.hpp"

#include "app/animation/UiElement.hpp"
#include "engine/core/SceneObject.hpp"
#include "engine/core/Time.hpp"

namespace pagepop::app {

using namespace pagepop::engine;

namespace {
constexpr float kArrived = 0.0001f;
}

void BounceAnimation::bounceIn(bool membesar, bool isBouncing) {
    requireRect(*this, rect_);
    stopAllRoutines();
    playing_ = true;
    setScaleXY(transform(), membesar ? Vec2{} : defaultScale_ * 2.0f);
    startRoutine(bounceInRoutine(membesar, isBouncing));
}

void BounceAnimation::bounceOut(bool membesar, bool isBouncing) {
    requireRect(*this, rect_);
    stopAllRoutines();
    playing_ = true;
    const Vec2 newScale = membesar ? defaultScale_ * 2.0f : Vec2{};
    startRoutine(bounceOutRoutine(newScale, membesar, isBouncing));
}

void BounceAnimation::stopAnimation() {
    requireRect(*this, rect_);
    stopAllRoutines();
    setScaleXY(transform(), defaultScale_);
    playing_ = false;
}

bool BounceAnimation::advance(Vec2 target, float rate) {
    const Vec2 at = scaleXY(transform());
    // Negated so that a NaN distance counts as arrived and cannot keep the loop waiting.
    if (!(Vec2::distance(at, target) > kArrived)) return true;
    setScaleXY(transform(), stepToward(at, target, rate * Time::deltaTime()));
    return false;
}

Routine BounceAnimation::bounceInRoutine(bool membesar, bool isBouncing) {
    if (isBouncing) {
        // With a normal scale of (1, 1), membesar runs (0, 0), (2, 2), (1, 1); otherwise it runs
        // (2, 2), (0.5, 0.5), (1, 1).
        const Vec2 bounceScale = membesar ? defaultScale_ * 2.0f : defaultScale_ / 2.0f;
        while (!advance(bounceScale, speed)) co_await nextFrame();
    }
    while (!advance(defaultScale_, 2.0f * speed)) co_await nextFrame();
    setScaleXY(transform(), defaultScale_);
    playing_ = false;
}

Routine BounceAnimation::bounceOutRoutine(Vec2 newScale, bool membesar, bool isBouncing) {
    if (isBouncing) {
        const Vec2 bounceScale = membesar ? defaultScale_ / 2.0f : defaultScale_ * 2.0f;
        while (!advance(bounceScale, speed)) co_await nextFrame();
    }
    while (!advance(newScale, 2.0f * speed)) co_await nextFrame();
    setScaleXY(transform(), newScale);
    // Cleared before setActive, so the element is not deactivated while still marked as playing.
    playing_ = false;
    object().setActive(false);
}

}  // namespace pagepop::app

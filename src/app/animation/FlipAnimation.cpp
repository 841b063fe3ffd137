/*
 * Turns an element away from its rest rotation and back, or spins it, in one routine steered by a
 * FlipAxis. flip works out the quarter-turn target, stops the running routine and starts the new
 * one, which advances a counted angle and the real rotation side by side. playing_ is what
 * isPlaying reports and also what keeps the spin loop going, so stopping and disabling both clear
 * it.
 */
#include "app/animation/FlipAnimation.hpp"

#include <string>

#include "app/animation/UiElement.hpp"
#include "engine/core/Log.hpp"
#include "engine/core/Time.hpp"
#include "engine/math/Quat.hpp"

namespace pagepop::app {

using namespace pagepop::engine;

namespace {

// How one direction turns: the axis of the counted angle, the sense of the turn away
// (-1 toward a smaller angle, +1 toward a larger one), and where the turn back stops
// counting relative to the rest angle (FLIP_LEFT counts on to one degree past it).
struct FlipAxis {
    bool aboutY;
    float sense;
    float backEnd;
};

FlipAxis axisOf(FlipDirection d) {
    switch (d) {
        case FlipDirection::FLIP_RIGHT: return {true, -1.0f, 0.0f};
        case FlipDirection::FLIP_LEFT: return {true, 1.0f, -1.0f};
        case FlipDirection::FLIP_UP: return {false, 1.0f, 0.0f};
        case FlipDirection::FLIP_DOWN: return {false, -1.0f, 0.0f};
    }
    // Reached only for a value outside the enum, which flip has already refused.
    return {true, -1.0f, 0.0f};
}

}  // namespace

void FlipAnimation::flip(FlipDirection directon, bool rot360) {
    requireRect(*this, rect_);
    const Vec2 rest = defaultRotation_;
    Vec2 target;
    switch (directon) {
        // The other axis goes to 0 rather than to its rest angle: from rest (10, 0) this target is
        // (0, -90).
        case FlipDirection::FLIP_RIGHT: target = {0.0f, rest.y - 90.0f}; break;
        case FlipDirection::FLIP_LEFT: target = {0.0f, rest.y + 90.0f}; break;
        case FlipDirection::FLIP_UP: target = {rest.x + 90.0f, 0.0f}; break;
        case FlipDirection::FLIP_DOWN: target = {rest.x - 90.0f, 0.0f}; break;
        default:
            // No routine would ever clear `playing`, holding the element's swing and every
            // operation queued behind it for good.
            Log::error(describe() + ": flip with an unknown direction " + std::to_string(static_cast<int>(directon)) +
                       " was ignored");
            return;
    }
    stopAllRoutines();
    playing_ = true;
    startRoutine(flipRoutine(directon, target, rot360));
}

void FlipAnimation::stopAnimation() {
    requireRect(*this, rect_);
    stopAllRoutines();
    transform().setLocalEulerAngles({defaultRotation_.x, defaultRotation_.y, 0.0f});
    playing_ = false;
    phase_ = FlipPhase::NONE;
}

void FlipAnimation::onEnable() {
    playing_ = false;
    if (autoRotateAtStart) flip(autoRotateDirection, autoRotate360);
}

Routine FlipAnimation::flipRoutine(FlipDirection direction, Vec2 targetRotation, bool rot360) {
    const FlipAxis axis = axisOf(direction);
    const Vec3 spinAxis = axis.aboutY ? Vec3::up() : Vec3::right();
    // A spin leaves phase_ alone and has no end of its own; it runs until playing_ is cleared or
    // the routine is stopped.
    if (rot360) {
        while (playing_) {
            transform().rotate(spinAxis, axis.sense * (100.0f * speed * Time::deltaTime()), Space::Self);
            co_await nextFrame();
        }
        co_return;
    }
    // Read afresh on each pass of the way back, so a rest rotation set during the flip moves where
    // it ends; targetAngle stays fixed.
    const auto restAngle = [&] { return axis.aboutY ? defaultRotation_.y : defaultRotation_.x; };
    const float targetAngle = axis.aboutY ? targetRotation.y : targetRotation.x;
    const auto turnToward = [&](Vec3 euler, float degrees) {
        transform().setLocalRotation(Quat::rotateTowards(transform().localRotation(), Quat::fromEuler(euler), degrees));
    };

    // At 25 degrees a frame, FLIP_RIGHT from rest 0 counts -25, -50, -75, -100, passing its target
    // of -90, then climbs back to 0 in four more frames.
    float tracked = restAngle();
    phase_ = FlipPhase::TURN_AWAY;
    for (;;) {
        const bool away = axis.sense < 0.0f ? tracked > targetAngle : tracked < targetAngle;
        if (!away) break;
        const float step = 100.0f * speed * Time::deltaTime();
        tracked += axis.sense * step;
        turnToward({targetRotation.x, targetRotation.y, 0.0f}, step);
        co_await nextFrame();
    }
    phase_ = FlipPhase::TURN_BACK;
    for (;;) {
        // The same 25-degree steps take FLIP_LEFT from 100 down to 0, which is still above -1, so
        // it makes a fifth step to -25.
        const float end = restAngle() + axis.backEnd;
        const bool back = axis.sense < 0.0f ? tracked < end : tracked > end;
        if (!back) break;
        const float step = 100.0f * speed * Time::deltaTime();
        tracked -= axis.sense * step;
        turnToward({defaultRotation_.x, defaultRotation_.y, 0.0f}, step);
        co_await nextFrame();
    }
    // Writes the exact rest angles, since the loop ends on the counted angle and not on the
    // rotation actually reached.
    transform().setLocalEulerAngles({defaultRotation_.x, defaultRotation_.y, 0.0f});
    phase_ = FlipPhase::NONE;
    playing_ = false;
}

}  // namespace pagepop::app

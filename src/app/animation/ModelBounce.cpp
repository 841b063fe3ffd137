/*
 * Animates an object's scale as a share of its rest scale. Enabling sets the share to 0 and starts
 * a coroutine that raises it to the peak, then brings it back to 1.
 */
#include "app/animation/ModelBounce.hpp"

#include <algorithm>

#include "engine/core/SceneObject.hpp"
#include "engine/core/Time.hpp"
#include "engine/math/Scalar.hpp"

namespace pagepop::app {

using namespace pagepop::engine;
namespace {
constexpr float kArrived = 0.0001f;
}

void ModelBounce::onEnable() {
    if (!haveRest_) {
        rest_ = transform().localScale();
        haveRest_ = true;
    }
    playing_ = true;
    share_ = 0.0f;
    apply();
    startRoutine(grow());
}

void ModelBounce::onDisable() {
    // Hidden half-way: it is whole again the next time anything looks at it.
    playing_ = false;
    share_ = 1.0f;
    if (haveRest_) apply();
}

void ModelBounce::apply() { transform().setLocalScale(rest_ * share_); }

bool ModelBounce::advance(float target, float rate) {
    // The negated comparison also ends the phase when the distance is NaN, which would otherwise
    // keep the routine looping.
    if (!(std::abs(share_ - target) > kArrived)) return true;
    share_ = stepToward(share_, target, rate * Time::deltaTime());
    apply();
    return false;
}

Routine ModelBounce::grow() {
    if (delay > 0) co_await waitSeconds(delay);
    // An overshoot below 1 counts as 1, so growth doesn't turn back early.
    const float peak = std::max(1.0f, overshoot);
    while (!advance(peak, speed)) co_await nextFrame();
    while (!advance(1.0f, 2.0f * speed)) co_await nextFrame();
    share_ = 1.0f;
    apply();
    playing_ = false;
}

}  // namespace pagepop::app

/*
 * Runs the alpha pulse as a looping routine that checks stop_ at the top of each step, so a stop
 * takes effect at the next step, not inside stopAnimation.
 */
#include "app/animation/FadeAnimation.hpp"

#include "app/animation/UiElement.hpp"
#include "engine/core/Time.hpp"

namespace pagepop::app {

using namespace pagepop::engine;

void FadeAnimation::fadeInAndOut() {
    requireGroup(*this, group_);
    stop_ = false;
    startRoutine(pulse());
}

void FadeAnimation::onStart() {
    if (!autoStart) return;
    fadeInAndOut();
}

Routine FadeAnimation::pulse() {
    bool isMax = false;  // false while rising
    float del = 0.0f;    // seconds spent at the current limit
    for (;;) {
        UiGroup& group = requireGroup(*this, group_);
        if (stop_) {
            group.setAlpha(1.0f);
            co_return;
        }
        const float dt = Time::deltaTime();
        const float a = group.alpha();
        const float s = speed * dt;
        bool switchTo = false;
        if (!isMax) {
            group.setAlpha(a + s);
            if (group.alpha() >= 1.0f) del += dt;
            switchTo = true;
        } else {
            group.setAlpha(a - s);
            if (group.alpha() <= 0.0f) del += dt;
            switchTo = false;
        }
        // The hold must exceed delay: with delay 1 and frames of 0.25 s, the fourth frame at the
        // limit brings del to exactly 1 and the fifth turns the pulse round.
        if (del > delay) {
            del = 0.0f;
            isMax = switchTo;
        }
        co_await nextFrame();
    }
}

}  // namespace pagepop::app

#pragma once
#include "app/animation/UiElement.hpp"
#include "engine/core/Component.hpp"

namespace pagepop::app {

// Makes a UI element pulse through the alpha of its UiGroup: up to 1, hold, down to 0,
// hold, and again, until stopped; stopping leaves it at 1. Starting a pulse does not end
// one already running: two pulses step the same alpha side by side.
class FadeAnimation : public engine::Component {
public:
    // Alpha change per second while rising or falling.
    float speed = 0.1f;
    // Hold at a limit until more than this many seconds were spent there.
    float delay = 1.0f;
    // Start a pulse by itself before the first frame.
    bool autoStart = false;

    // Clears the stop request and starts a pulse (beside any running one).
    void fadeInAndOut();
    // Asks every running pulse to end at its next step, leaving the alpha at 1.
    void stopAnimation() { stop_ = true; }
    // The pending stop request.
    [[nodiscard]] bool stopRequested() const { return stop_; }

protected:
    void onStart() override;

private:
    engine::Routine pulse();

    bool stop_ = false;
    Sibling<engine::UiGroup> group_;
};

}  // namespace pagepop::app

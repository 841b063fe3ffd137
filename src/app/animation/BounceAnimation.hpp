#pragma once
#include "app/animation/UiElement.hpp"
#include "engine/core/Component.hpp"
#include "engine/math/Vec2.hpp"

namespace pagepop::app {

// Makes a UI element appear or disappear by scaling it: in from nothing (or from double
// size) to its normal scale, out to nothing (or to double size) and then deactivated,
// optionally overshooting the other way first. Every scale it writes has depth 0.
// The element's CanvasAnimation records the normal scale on creation.
class BounceAnimation : public engine::Component {
public:
    // Scale units per second of the overshoot phase; the final phase runs at twice this.
    float speed = 5.0f;

    void setDefaultScale(engine::Vec2 _defaultScale) { defaultScale_ = _defaultScale; }
    // The normal (x, y) scale.
    [[nodiscard]] engine::Vec2 defaultScale() const { return defaultScale_; }

    // Starts from (0, 0) when `membesar`, else from twice the normal scale, and ends at the
    // normal scale; `isBouncing` first overshoots to twice (or half) the normal scale.
    void bounceIn(bool membesar, bool isBouncing);
    // From the current scale to twice the normal scale when `membesar`, else to (0, 0),
    // then deactivates the element; `isBouncing` first winds up to half (or twice) the
    // normal scale.
    void bounceOut(bool membesar, bool isBouncing);
    // True from a bounce's start until it finishes or is stopped; a deactivation mid-way
    // leaves it true.
    [[nodiscard]] bool isPlaying() const { return playing_; }
    // Ends the running bounce and puts the element at its normal scale.
    void stopAnimation();

private:
    // One frame of a phase: true once within 0.0001 of `target`, else one step toward it.
    bool advance(engine::Vec2 target, float rate);
    engine::Routine bounceInRoutine(bool membesar, bool isBouncing);
    engine::Routine bounceOutRoutine(engine::Vec2 newScale, bool membesar, bool isBouncing);

    engine::Vec2 defaultScale_;
    bool playing_ = false;
    Sibling<engine::RectTransform> rect_;
};

}  // namespace pagepop::app

#pragma once
#include <cstdint>

#include "app/animation/UiElement.hpp"
#include "engine/core/Component.hpp"
#include "engine/math/Vec2.hpp"

namespace pagepop::app {

// Which way a flip turns the element.
enum class FlipDirection : std::int32_t {
    FLIP_RIGHT = 0,  // about y, toward a smaller angle
    FLIP_LEFT = 1,   // about y, toward a larger angle
    FLIP_UP = 2,     // about x, toward a larger angle
    FLIP_DOWN = 3,   // about x, toward a smaller angle
};

// Where a flip stands.
enum class FlipPhase : std::int32_t {
    NONE = 0,       // no flip, or a spin
    TURN_AWAY = 1,  // from the rest rotation toward the quarter turn
    TURN_BACK = 2,  // back to the rest rotation
};

// Turns a UI element a quarter turn away about its vertical or horizontal axis and back,
// like a card, or spins it without end. The phases follow a counted angle, not the
// element's read-back rotation. The element's CanvasAnimation records the rest rotation
// on creation; the rest angle about z is always 0.
class FlipAnimation : public engine::Component {
public:
    // Multiplier of the base rate of 100 degrees per second.
    float speed = 1.0f;
    // Start a flip each time the component is enabled...
    bool autoRotateAtStart = false;
    // ...spinning when this is set...
    bool autoRotate360 = false;
    // ...in this direction.
    FlipDirection autoRotateDirection = FlipDirection::FLIP_RIGHT;

    // The rest rotation: local Euler angles about x and y, degrees.
    void setDefaultRotation(engine::Vec2 defaultRot) { defaultRotation_ = defaultRot; }
    [[nodiscard]] engine::Vec2 defaultRotation() const { return defaultRotation_; }

    // Starts a flip (or an endless spin when `rot360`), replacing whatever was running;
    // the phase reads TURN_AWAY (a spin leaves it) when the call returns. A direction
    // outside the four is refused with an error line and changes nothing.
    void flip(FlipDirection directon, bool rot360);
    [[nodiscard]] bool isPlaying() const { return playing_; }
    [[nodiscard]] FlipPhase getPhase() const { return phase_; }
    // Ends any flip or spin and puts the element at (rest x, rest y, 0).
    void stopAnimation();

protected:
    void onEnable() override;
    void onDisable() override { playing_ = false; }

private:
    // One routine serves the four directions.
    engine::Routine flipRoutine(FlipDirection direction, engine::Vec2 targetRotation, bool rot360);

    engine::Vec2 defaultRotation_;
    bool playing_ = false;
    FlipPhase phase_ = FlipPhase::NONE;
    Sibling<engine::RectTransform> rect_;
};

}  // namespace pagepop::app

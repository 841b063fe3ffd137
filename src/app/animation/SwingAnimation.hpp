#pragma once
#include <cstdint>

#include "app/animation/UiElement.hpp"
#include "engine/core/Component.hpp"
#include "engine/math/Vec2.hpp"
#include "engine/math/Vec3.hpp"

namespace pagepop::app {

class CanvasAnimation;

// What a swing moves.
enum class SwingDirection : std::int32_t {
    NONE = 0,        // nothing
    HORIZONTAL = 1,  // anchored position, along x
    VERTICAL = 2,    // anchored position, along y
    TO_SCREEN = 3,   // local scale, x and y together
    ROTATION = 4,    // world rotation about z
};

// Keeps a UI element gently moving to and fro about its rest value while it is shown, and
// holds still while the element's CanvasAnimation reports another animation playing. It
// starts by itself on every enabling, but only once the element's controller has recorded
// the rest position and scale, whichever of the two components was added first.
class SwingAnimation : public engine::Component {
public:
    // Amplitude: UI units for the position swings, hundredths of scale for TO_SCREEN,
    // degrees for ROTATION.
    float distance = 10.0f;
    // Rate: speed x 1000 units (or degrees) per second, speed x 10 scale units per second.
    float speed = 0.1f;
    // The swing started on enabling.
    SwingDirection direction = SwingDirection::NONE;
    // Seconds before the first movement of each swing.
    float delaySecond = 0.0f;

    // Rest values: anchored position, local (x, y) scale, world Euler angles in degrees.
    void setDefaultPosition(engine::Vec2 position);
    void setDefaultScale(engine::Vec2 scale);
    void setDefaultRotation(engine::Vec3 rotation) { defaultRotation_ = rotation; }
    [[nodiscard]] engine::Vec2 defaultPosition() const { return defaultPosition_; }
    [[nodiscard]] engine::Vec2 defaultScale() const { return defaultScale_; }
    [[nodiscard]] engine::Vec3 defaultRotation() const { return defaultRotation_; }

    // Clears the stop request and starts one more swing routine for `swingDir` (NONE and
    // unnamed values start nothing); a running swing goes on beside it.
    void startSwing(SwingDirection swingDir);
    // Every running swing ends at its next step and puts its property back to rest.
    void stopAnimation() { stop_ = true; }
    [[nodiscard]] bool stopRequested() const { return stop_; }
    // True while the swing of an enabling waits for the controller to record the rest state.
    [[nodiscard]] bool waitingForRestState() const { return waitingForRest_; }

protected:
    void onEnable() override;
    void onStart() override;
    void onDisable() override;

private:
    friend class CanvasAnimation;
    // Called by the element's controller once it has written the rest position and scale.
    void restStateRecorded();
    // The element's controller; throws std::logic_error naming the object when it has none.
    [[nodiscard]] CanvasAnimation& controller() const;

    // The one swing law over a property (position, scale or rotation; see the .cpp).
    template <class Property>
    engine::Routine swingRoutine(Property property);

    engine::Vec2 defaultPosition_;
    engine::Vec2 defaultScale_;
    engine::Vec3 defaultRotation_;
    bool stop_ = false;
    bool restKnown_ = false;
    bool waitingForRest_ = false;
    Sibling<engine::RectTransform> rect_;
    Sibling<CanvasAnimation> controller_;
};

}  // namespace pagepop::app

#pragma once
#include "app/interaction/ArahPutar.hpp"
#include "engine/core/Component.hpp"

namespace pagepop::app {

// Keeps a 3D model turning about one of its own axes, every fixed step, so the turn does
// not depend on the frame rate. Touches on the model (it needs a collider) can pause the
// turn while held and double the speed on each release. Speeds are in units of 100
// degrees per second.
class AutoRotateObject : public engine::Component {
public:
    // ---- scene configuration and state, in this order ----
    float speed = 0.0f;
    ArahPutar arahPutar = ArahPutar::HORIZONTAL;
    // Turn the other way; flipped by reverse().
    bool isReversed = false;
    // Stand still while a pointer is held down on the model.
    bool stopWhenTouched = false;
    // Double the current speed on every release of a pointer that went down on the model.
    bool tapToDoubleSpeed = false;
    // Signed speed in use.
    float currentSpeed = 0.0f;
    // Turning is on.
    bool isMutar = true;

    static constexpr float kDegreesPerUnit = 100.0f;

    // Flips isReversed and goes back to the base speed the new way (a doubled speed is lost).
    void reverse();
    // New base speed, signed by isReversed.
    void setSpeed(float newSpeed);
    // -speed when reversed, else +speed.
    [[nodiscard]] float baseSpeed() const { return isReversed ? -speed : speed; }

protected:
    void onCreate() override;
    void onStart() override;
    void onFixedUpdate() override;
    void onPointerDown(const engine::PointerEvent& e) override;
    void onPointerUp(const engine::PointerEvent& e) override;
    void onDisable() override;
};

}  // namespace pagepop::app

/*
 * Turns its object a little on each fixed step, by a signed speed that a release can double and
 * that reverse, setSpeed, start and disabling bring back to baseSpeed().
 */
#include "app/interaction/AutoRotateObject.hpp"

#include "engine/core/Transform.hpp"

namespace pagepop::app {

using namespace pagepop::engine;

void AutoRotateObject::onCreate() { registerOperation("reverse", [this] { reverse(); }); }

void AutoRotateObject::reverse() {
    isReversed = !isReversed;
    currentSpeed = baseSpeed();
}

void AutoRotateObject::setSpeed(float newSpeed) {
    speed = newSpeed;
    currentSpeed = baseSpeed();
}

void AutoRotateObject::onStart() { currentSpeed = baseSpeed(); }

void AutoRotateObject::onFixedUpdate() {
    if (!isMutar) return;
    // A speed of 0.5 with a fixed step of 0.02 s gives 0.5 * 100 * 0.02 = 1 degree per step.
    const float a = currentSpeed * kDegreesPerUnit * Time::fixedDeltaTime();
    switch (arahPutar) {
        case ArahPutar::HORIZONTAL: transform().rotate(Vec3{0, a, 0}, Space::Self); break;
        case ArahPutar::VERTICAL: transform().rotate(Vec3{a, 0, 0}, Space::Self); break;
        case ArahPutar::VERTICAL_2: transform().rotate(Vec3{0, 0, a}, Space::Self); break;
        default: break;  // a value outside the enumeration turns nothing
    }
}

void AutoRotateObject::onPointerDown(const PointerEvent&) {
    if (stopWhenTouched) isMutar = false;
}

void AutoRotateObject::onPointerUp(const PointerEvent&) {
    isMutar = true;
    // Releases compound: a base speed of 1 goes to 2, then 4, until currentSpeed is set from
    // baseSpeed() again.
    if (tapToDoubleSpeed) currentSpeed *= 2.0f;
}

void AutoRotateObject::onDisable() { currentSpeed = baseSpeed(); }

}  // namespace pagepop::app

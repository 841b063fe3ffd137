/*
 * Turns its object about z by a share of speed per fixed step: 0.5 at 0.02 s gives 1 degree.
 */
#include "app/interaction/AutoRotate2D.hpp"

#include "app/interaction/AutoRotateObject.hpp"
#include "engine/core/Transform.hpp"

namespace pagepop::app {

using namespace pagepop::engine;

void AutoRotate2D::onFixedUpdate() {
    transform().rotate(Vec3{0, 0, speed * AutoRotateObject::kDegreesPerUnit * Time::fixedDeltaTime()}, Space::Self);
}

}  // namespace pagepop::app

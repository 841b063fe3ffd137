#pragma once
#include "engine/core/Component.hpp"

namespace pagepop::app {

// Turns a flat element about the axis out of the screen (its own z), every fixed step.
class AutoRotate2D : public engine::Component {
public:
    // Units of 100 degrees per second.
    float speed = 0.0f;

protected:
    void onFixedUpdate() override;
};

}  // namespace pagepop::app

#pragma once
#include "engine/core/Component.hpp"
#include "engine/input/Touch.hpp"
#include "engine/math/Vec2.hpp"

namespace pagepop::app {

// Zooms the AR camera with a two-finger pinch: every frame with exactly two touches, the
// change of the fingers' distance since the last frame times CameraZoomSpeed is added to
// the kept zoom, clamped to 0 .. the camera device's maximum, and the device gets the
// kept zoom truncated to a whole step (20 pixels of spread = one step). On a desktop the
// wheel and a touchpad pinch give the same steps through Input::pinchDelta().
class PinchZoom : public engine::Component {
public:
    // ---- in this order ----
    // Zoom steps per pixel of change in finger distance.
    float CameraZoomSpeed = 0.05f;
    // The kept zoom level, fractional.
    float CurrentCameraZoom = 0.0f;
    engine::Touch touchZero;
    engine::Touch touchOne;
    engine::Vec2 touchZeroPrevPos;
    engine::Vec2 touchOnePrevPos;
    float prevTouchDeltaMag = 0.0f;
    float touchDeltaMag = 0.0f;
    float deltaMagnitudediff = 0.0f;

protected:
    void onUpdate() override;

private:
    void applyZoom();
};

}  // namespace pagepop::app

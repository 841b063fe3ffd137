/*
 * Turns a change in finger spread into camera zoom. onUpdate() leaves the spread, from two touches
 * or else from the wheel, in deltaMagnitudediff, and applyZoom() adds it, scaled, to the kept
 * level before setting the device.
 */
#include "app/interaction/PinchZoom.hpp"

#include <algorithm>
#include <cmath>

#include "engine/input/Input.hpp"
#include "platform/camera/CameraDevice.hpp"

namespace pagepop::app {

using namespace pagepop::engine;

void PinchZoom::onUpdate() {
    if (Input::touchCount() == 2) {
        touchZero = Input::getTouch(0);
        touchOne = Input::getTouch(1);
        touchZeroPrevPos = touchZero.position - touchZero.deltaPosition;
        touchOnePrevPos = touchOne.position - touchOne.deltaPosition;
        prevTouchDeltaMag = Vec2::distance(touchZeroPrevPos, touchOnePrevPos);
        touchDeltaMag = Vec2::distance(touchZero.position, touchOne.position);
        deltaMagnitudediff = touchDeltaMag - prevTouchDeltaMag;
        applyZoom();
        return;
    }
    // The wheel or a touchpad pinch, in the same pixels of finger spread.
    if (const float spread = Input::pinchDelta(); spread != 0.0f) {
        deltaMagnitudediff = spread;
        applyZoom();
    }
}

void PinchZoom::applyZoom() {
    auto& device = platform::CameraDevice::instance();
    const float maxZoom = static_cast<float>(device.maxZoom());
    // The fraction is kept between frames because the device takes whole steps: ten frames of 3
    // pixels add 0.15 each and reach step 1, where truncating each frame would stay at 0.
    CurrentCameraZoom = std::clamp(CurrentCameraZoom + deltaMagnitudediff * CameraZoomSpeed, 0.0f, maxZoom);
    device.setZoom(static_cast<int>(std::trunc(CurrentCameraZoom)));
}

}  // namespace pagepop::app

/*
 * Switches between the rear and front cameras and mirrors the picture, with the two flip flags as
 * the state that the device and the button tints follow. The constructor registers the operations
 * by name and onStart binds the buttons to those names, so a name has to match in both places.
 */
#include "app/colouring/SwitchCamera.hpp"

#include "engine/core/Log.hpp"
#include "engine/ui/UiImage.hpp"
#include "platform/camera/CameraDevice.hpp"

namespace pagepop::app {

using namespace pagepop::engine;
namespace {

using platform::CameraDevice;

constexpr int kRear = 0;
constexpr int kFront = 1;

void tint(const Handle<Button>& button, bool on) {
    if (Button* b = button.get())
        if (UiImage* image = b->targetImage()) image->setColor(on ? SwitchCamera::kOn : SwitchCamera::kOff);
}

}  // namespace

SwitchCamera::SwitchCamera() {
    registerOperation("ChangeCameraPosition", [this] { ChangeCameraPosition(); });
    registerOperation("FlipHorizontal", [this] { FlipHorizontal(); });
    registerOperation("FlipVertical", [this] { FlipVertical(); });
    registerOperation("EffectButton", [this] { EffectButton(); });
}

void SwitchCamera::applyFlips() const {
    CameraDevice& device = CameraDevice::instance();
    device.flip(CameraDevice::kVertical, verticalFlip);
    device.flip(CameraDevice::kHorizontal, horizontalFlip);
}

void SwitchCamera::onStart() {
    // Brings the device in line with the flags' configured values before a button can toggle them.
    applyFlips();
    if (Button* b = switchCameraBtn.get()) b->bindOperation(*this, "ChangeCameraPosition");
    if (Button* b = flipHorizontalBtn.get()) b->bindOperation(*this, "FlipHorizontal");
    if (Button* b = flipVerticalBtn.get()) b->bindOperation(*this, "FlipVertical");
    EffectButton();
    isInit = true;
}

void SwitchCamera::ChangeCameraPosition() {
    CameraDevice& device = CameraDevice::instance();
    const int before = device.cameraType();
    const int next = before == kFront ? kRear : kFront;
    device.setCameraType(next);
    device.stop();
    // On failure the earlier type is set and started again, and the early return leaves the flip
    // flags and tints as they were for that camera.
    if (!device.start()) {
        Log::error(describe() + ": the " + (next == kFront ? "front-facing" : "rear") +
                   " camera did not start; back to the one before");
        device.setCameraType(before);
        device.start();
        return;
    }
    // The front camera begins with both flips on and the rear with both off, so flips toggled
    // before the switch are dropped.
    horizontalFlip = verticalFlip = next == kFront;
    applyFlips();
    EffectButton();
}

void SwitchCamera::FlipHorizontal() {
    // The flag changes first because the device call and the tint both read its new value.
    horizontalFlip = !horizontalFlip;
    CameraDevice::instance().flip(CameraDevice::kHorizontal, horizontalFlip);
    EffectButton();
}

void SwitchCamera::FlipVertical() {
    verticalFlip = !verticalFlip;
    CameraDevice::instance().flip(CameraDevice::kVertical, verticalFlip);
    EffectButton();
}

void SwitchCamera::EffectButton() {
    tint(flipHorizontalBtn, horizontalFlip);
    tint(flipVerticalBtn, verticalFlip);
}

}  // namespace pagepop::app

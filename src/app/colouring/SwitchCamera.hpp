#pragma once
#include "engine/core/Component.hpp"
#include "engine/core/Handle.hpp"
#include "engine/render/Color.hpp"
#include "engine/ui/Button.hpp"

namespace pagepop::app {

// The three camera buttons of an AR screen: switch between the rear and the front-facing
// camera (the front one with both video flips on, the rear one with both off), and flip the
// video horizontally or vertically. The flip buttons' images are green while their flip is
// on and white while it is off. Everything goes through the AR camera device.
class SwitchCamera : public engine::Component {
public:
    static constexpr engine::Color kOn = engine::Color::green();
    static constexpr engine::Color kOff = engine::Color::white();

    SwitchCamera();

    // ---- scene configuration and state, in this order ----
    engine::Handle<engine::Button> switchCameraBtn;
    engine::Handle<engine::Button> flipHorizontalBtn;
    engine::Handle<engine::Button> flipVerticalBtn;
    // The flips asked for; both on when made.
    bool horizontalFlip = true;
    bool verticalFlip = true;
    // The set-up has run.
    bool isInit = false;

    // Rear to front-facing (both flips on) or back (both off). A camera that does not start
    // is given up: the one before is started again and the flips stay as they were.
    void ChangeCameraPosition();
    void FlipHorizontal();
    void FlipVertical();
    // Tints the flip buttons' images from the flags.
    void EffectButton();

protected:
    void onStart() override;

private:
    void applyFlips() const;
};

}  // namespace pagepop::app

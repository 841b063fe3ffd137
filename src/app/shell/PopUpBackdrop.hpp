#pragma once
#include "engine/core/Component.hpp"

namespace pagepop::app {

// The dimmed backdrop of a pop-up (the UI image on its PopUpManager's object), shaded in step
// with the frame: as dark as `alpha` while the frame stands at its rest scale or larger,
// lighter as it grows in from nothing or shrinks away, clear once it is gone. Without it the
// backdrop would stay dark for the frame between the frame's end and the manager's closing.
class PopUpBackdrop : public engine::Component {
public:
    float alpha = 0.45f;

protected:
    void onEnable() override;
    void onUpdate() override;

private:
    void follow();
};

}  // namespace pagepop::app

#pragma once
#include <cstdint>
#include <vector>

#include "app/animation/CanvasAnimation.hpp"
#include "engine/core/Component.hpp"
#include "engine/core/Handle.hpp"

namespace pagepop::app {

// One modal pop-up on a full-screen UI object: its child "PopUp" is the frame, with a
// CanvasAnimation and a BounceAnimation, and the content panels lie inside the frame.
// Callers open it by activating this object (the enable hook bounces the frame in) and
// naming a panel with setContentToShow, and close it with hide. Before its first frame it
// closes itself without animation, so its object must be active when the scene loads.
//
// A missing frame or a content index out of range is a fault of the scene and throws
// std::logic_error naming the object.
class PopUpManager : public engine::Component {
public:
    static constexpr const char* kFrameName = "PopUp";

    PopUpManager();

    // ---- scene configuration and state, in this order ----
    // The content panels, addressed by index from 0.
    std::vector<engine::ObjectHandle> content;
    // The controller on the child named "PopUp", found before the first frame.
    engine::Handle<CanvasAnimation> popUp;
    // Keeps the enable hook from opening the pop-up while the scene is being set up.
    bool isFirstTime = true;

    // Activates the frame and bounces it in from nothing.
    void show();
    // Starts the closing routine and returns at once: the frame bounces out; once it has
    // deactivated itself, the panels and then this object are deactivated.
    void hide();
    // Activates panel `contentId`; the others stay as they are.
    void setContentToShow(std::int32_t contentId);
    // Deactivates every panel, in index order.
    void hideAllContent();
    // For scene authors: builds the "PopUp" frame when this object has none.
    void setup();

protected:
    void onEnable() override;
    void onStart() override;

private:
    engine::Routine closing();
    [[nodiscard]] CanvasAnimation& frame(const char* operation) const;
};

}  // namespace pagepop::app

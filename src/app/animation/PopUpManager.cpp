/*
 * Opens and closes a pop-up by driving the animation controller of its frame. Activation leads to
 * show, which bounces the frame in; hide starts a coroutine that bounces it out, waits for the
 * frame to go inactive, then clears the panels and the object itself. The frame is looked up in
 * onStart, so show and hide throw before that unless popUp was set in some other way.
 */
#include "app/animation/PopUpManager.hpp"

#include <stdexcept>
#include <string>

#include "app/animation/BounceAnimation.hpp"
#include "engine/core/SceneObject.hpp"
#include "engine/ui/RectTransform.hpp"

namespace pagepop::app {

using namespace pagepop::engine;

PopUpManager::PopUpManager() {
    registerOperation("show", [this] { show(); });
    registerOperation("hide", [this] { hide(); });
    registerOperation("hideAllContent", [this] { hideAllContent(); });
    registerOperation("setup", [this] { setup(); });
}

CanvasAnimation& PopUpManager::frame(const char* operation) const {
    if (CanvasAnimation* controller = popUp.get()) return *controller;
    throw std::logic_error(describe() + ": " + operation + " needs a child '" + kFrameName +
                           "' with a CanvasAnimation");
}

void PopUpManager::onEnable() {
    if (!isFirstTime) show();
}

void PopUpManager::onStart() {
    if (SceneObject* child = object().findChild(kFrameName)) popUp = child->getComponent<CanvasAnimation>();
    hideAllContent();
    // The flag is cleared after the first enable has passed, so that activation shows nothing and
    // the next one opens the pop-up.
    isFirstTime = false;
    object().setActive(false);
}

void PopUpManager::show() {
    CanvasAnimation& controller = frame("show");
    controller.object().setActive(true);
    controller.bounceIn(true, true);
}

void PopUpManager::hide() { startRoutine(closing()); }

Routine PopUpManager::closing() {
    CanvasAnimation& controller = frame("hide");
    // The wait spans many frames, so it tests a handle: if the frame is destroyed meanwhile, the
    // loop ends instead of using a dead reference.
    const ObjectHandle frameObject = controller.object().handle();
    controller.bounceOut(false, true);
    // The bounce-out deactivates the frame when it has shrunk to nothing.
    while (frameObject && frameObject->activeSelf()) co_await nextFrame();
    hideAllContent();
    // Without this the object would stay active, and activating it again would not run onEnable to
    // reopen the pop-up.
    object().setActive(false);
}

void PopUpManager::setContentToShow(std::int32_t contentId) {
    if (contentId < 0 || static_cast<std::size_t>(contentId) >= content.size())
        throw std::logic_error(describe() + ": no content " + std::to_string(contentId) + " (it has " +
                               std::to_string(content.size()) + ")");
    // An index in range whose panel no longer exists is passed over silently; with three panels, 3
    // and -1 throw.
    if (SceneObject* panel = content[static_cast<std::size_t>(contentId)].get()) panel->setActive(true);
}

void PopUpManager::hideAllContent() {
    for (const ObjectHandle& panel : content)
        if (SceneObject* o = panel.get()) o->setActive(false);
}

void PopUpManager::setup() {
    if (object().findChild(kFrameName)) return;
    // Built inactive and activated once complete, so that the controller, when it is
    // created, finds the bounce and records the frame's rest scale of 1.
    SceneObject& made = object().createChild(kFrameName);
    made.setActive(false);
    CanvasAnimation& controller = made.addComponent<CanvasAnimation>();
    controller.addOrRemoveBounceAnimation();
    made.getComponent<BounceAnimation>()->speed = 15.0f;
    controller.disableTransparent = true;
    RectTransform& rect = RectTransform::of(made);
    rect.setAnchorMin({0, 0});
    rect.setAnchorMax({1, 1});
    rect.setLocalPosition({0, 0, 0});
    rect.setSizeDelta(RectTransform::of(object()).sizeDelta());
    made.transform().setLocalScale({1, 1, 1});
    made.setActive(true);
}

}  // namespace pagepop::app

/*
 * Takes a PopUpManager through its life in a running engine: building the frame, closing by itself
 * after the start, opening, closing and opening again. The manager's own active state tells
 * callers whether the pop-up is open, while the frame inside it carries the bounce. Opening means
 * activating the manager and then naming a panel. hide() just begins the closing, so the tests run
 * frames until first the frame and then the manager are inactive.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "app/animation/BounceAnimation.hpp"
#include "app/animation/CanvasAnimation.hpp"
#include "app/animation/PopUpManager.hpp"
#include "engine/core/Engine.hpp"
#include "engine/render/Screen.hpp"
#include "engine/ui/RectTransform.hpp"
#include "support/LogCapture.hpp"

namespace pagepop::app {

using namespace pagepop::engine;
namespace {

constexpr float kDt = 1.0f / 60.0f;

// A pop-up as a scene author makes it: a manager of 600 x 400 with its frame built by
// setup() and two panels inside the frame, all active when the scene loads.
class PopUpManagerTest : public ::testing::Test {
protected:
    // The manager's size is set before setup(), because the new frame copies it at that moment.
    // The panels are added afterwards, since they are children of that frame, and their order in
    // content gives the indices 0 and 1 used below.
    PopUpManagerTest() {
        Screen::setSize(1080, 1920);
        SceneObject& o = engine.createObject("SavedPopUp");
        RectTransform::of(o).setSizeDelta({600, 400});
        manager = &o.addComponent<PopUpManager>();
        manager->setup();
        frameObject = o.findChild(PopUpManager::kFrameName);
        for (const char* name : {"Saved", "Result"}) {
            SceneObject& panel = frameObject->createChild(name);
            RectTransform::of(panel).setSizeDelta({300, 120});
            manager->content.push_back(panel.handle());
        }
    }
    // The screen size is static and outlives the engine, so it is set again for tests that run
    // later in the same process.
    ~PopUpManagerTest() override { Screen::setSize(1280, 720); }

    void frames(int n) {
        for (int i = 0; i < n; ++i) engine.runFrame(kDt);
    }
    [[nodiscard]] bool panelActive(std::size_t i) const { return manager->content[i]->activeSelf(); }
    [[nodiscard]] Vec3 frameScale() const { return frameObject->transform().localScale(); }
    [[nodiscard]] bool managerActive() const { return manager->object().activeSelf(); }
    // Opens the pop-up the way callers do.
    void open(int content) {
        // Activation runs the enable hook, which shows the frame; naming the content then
        // activates the panel inside it.
        manager->object().setActive(true);
        manager->setContentToShow(content);
    }

    Engine engine;
    PopUpManager* manager = nullptr;
    SceneObject* frameObject = nullptr;
};

TEST_F(PopUpManagerTest, SetupBuildsABouncingFrameOfTheManagersSize) {
    ASSERT_NE(frameObject, nullptr);
    auto* controller = frameObject->getComponent<CanvasAnimation>();
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(controller->disableTransparent);
    EXPECT_FLOAT_EQ(controller->forceStopAnimationAfterSecond, 0.0f);
    ASSERT_NE(controller->bounceAnimation(), nullptr) << "the controller must find the bounce when it is created";
    EXPECT_FLOAT_EQ(controller->bounceAnimation()->speed, 15.0f);
    EXPECT_EQ(controller->bounceAnimation()->defaultScale(), (Vec2{1, 1}));
    const RectTransform& rect = *frameObject->getComponent<RectTransform>();
    EXPECT_EQ(rect.anchorMin(), (Vec2{0, 0}));
    EXPECT_EQ(rect.anchorMax(), (Vec2{1, 1}));
    EXPECT_EQ(rect.sizeDelta(), (Vec2{600, 400}));
    EXPECT_EQ(rect.localPosition(), (Vec3{0, 0, 0}));
    EXPECT_EQ(frameObject->transform().localScale(), (Vec3{1, 1, 1}));
}

TEST_F(PopUpManagerTest, SetupOnAManagerThatHasItsFrameChangesNothing) {
    const std::size_t children = manager->object().childCount();
    const std::size_t components = frameObject->componentCount();
    // The manager now differs in size from its frame, so a second setup() that wrongly sized the
    // frame again would show as 10 x 10.
    RectTransform::of(manager->object()).setSizeDelta({10, 10});
    manager->setup();
    EXPECT_EQ(manager->object().childCount(), children);
    EXPECT_EQ(manager->object().findChild(PopUpManager::kFrameName), frameObject);
    EXPECT_EQ(frameObject->componentCount(), components);
    EXPECT_EQ(frameObject->getComponent<RectTransform>()->sizeDelta(), (Vec2{600, 400}));

    // A hand-made frame counts as well: nothing is added to it.
    SceneObject& other = engine.createObject("Other");
    other.addComponent<PopUpManager>();
    SceneObject& handMade = other.createChild(PopUpManager::kFrameName);
    // The frame is recognised by its name alone, so a child without any CanvasAnimation is
    // accepted as it is.
    other.getComponent<PopUpManager>()->setup();
    EXPECT_EQ(other.childCount(), 1u);
    EXPECT_EQ(handMade.getComponent<CanvasAnimation>(), nullptr);
}

TEST_F(PopUpManagerTest, RightAfterTheStartThePopUpIsClosedWithoutAnimation) {
    EXPECT_TRUE(managerActive());
    // Everything was active when the scene loaded. The first frame switches manager and panels off
    // directly, which leaves the frame at its full scale instead of shrunk to 0.
    frames(1);
    EXPECT_FALSE(managerActive());
    EXPECT_FALSE(panelActive(0));
    EXPECT_FALSE(panelActive(1));
    EXPECT_FALSE(manager->isFirstTime);
    ASSERT_TRUE(manager->popUp);
    EXPECT_EQ(&manager->popUp->object(), frameObject);
    EXPECT_FALSE(manager->popUp->isPlaying());
    EXPECT_EQ(frameScale(), (Vec3{1, 1, 1}));
}

TEST_F(PopUpManagerTest, OpeningBouncesTheFrameInFromNothingThroughTwiceItsSize) {
    frames(1);
    open(0);
    EXPECT_TRUE(frameObject->activeSelf());
    EXPECT_TRUE(panelActive(0));
    EXPECT_FALSE(panelActive(1));
    EXPECT_TRUE(manager->popUp->isPlaying());
    float peak = frameScale().x;
    EXPECT_LT(peak, 0.5f) << "grows from nothing";
    for (int i = 0; i < 120 && manager->popUp->isPlaying(); ++i) {
        frames(1);
        peak = std::max(peak, frameScale().x);
    }
    EXPECT_FALSE(manager->popUp->isPlaying());
    EXPECT_NEAR(peak, 2.0f, 1e-4f);
    // The bounce works with a scale of two components and leaves z at 0, unlike the (1, 1, 1)
    // before the first opening.
    EXPECT_EQ(frameScale(), (Vec3{1, 1, 0}));
}

TEST_F(PopUpManagerTest, NamingASecondPanelLeavesTheFirstActive) {
    frames(1);
    open(0);
    // setContentToShow() activates the named panel and leaves the others alone. Panels are
    // switched off when the pop-up closes, so a caller that wants another panel alone has to close
    // first.
    manager->setContentToShow(1);
    EXPECT_TRUE(panelActive(0));
    EXPECT_TRUE(panelActive(1));
}

TEST_F(PopUpManagerTest, HideKeepsTheManagerOpenUntilTheFrameHasShrunkAway) {
    frames(1);
    open(1);
    frames(30);
    manager->hide();
    EXPECT_TRUE(managerActive()) << "hide returns at once";
    float peak = 0;
    int closingFrames = 0;
    // The scale is read before each frame is run, so the peak covers the closing from its start.
    // The limit of 200 frames keeps a closing that never ends from hanging the test.
    while (frameObject->activeSelf() && closingFrames < 200) {
        EXPECT_TRUE(managerActive());
        EXPECT_TRUE(panelActive(1));
        peak = std::max(peak, frameScale().x);
        frames(1);
        ++closingFrames;
    }
    EXPECT_GT(closingFrames, 5);
    EXPECT_NEAR(peak, 2.0f, 0.3f) << "swells first";
    EXPECT_EQ(frameScale(), (Vec3{0, 0, 0}));
    // Closing ends in two stages: the frame goes inactive when its animation is over, and the
    // manager with its panels follows one frame later.
    frames(1);
    EXPECT_FALSE(managerActive());
    EXPECT_FALSE(panelActive(0));
    EXPECT_FALSE(panelActive(1));

    // Callers wait for the manager to be inactive, then open it again.
    open(0);
    EXPECT_TRUE(frameObject->activeSelf());
    EXPECT_TRUE(panelActive(0));
    EXPECT_FALSE(panelActive(1));
    frames(60);
    EXPECT_EQ(frameScale(), (Vec3{1, 1, 0}));
}

TEST_F(PopUpManagerTest, HideDuringAClosingEndsClosedAsWell) {
    frames(1);
    open(0);
    frames(30);
    test::LogCapture log;
    manager->hide();
    frames(3);
    // Three frames into the closing the frame is still shrinking. A second request must neither
    // reopen the pop-up nor log an error, and one second later everything is inactive.
    manager->hide();
    frames(60);
    EXPECT_FALSE(managerActive());
    EXPECT_FALSE(frameObject->activeSelf());
    EXPECT_FALSE(panelActive(0));
    EXPECT_EQ(log.count(LogKind::Error) + log.count(LogKind::Exception), 0u);
}

TEST_F(PopUpManagerTest, FaultsOfTheSceneAreNamed) {
    frames(1);
    // Valid indices are 0 and 1 for the two panels; the first value past the end and a negative
    // one are both refused.
    EXPECT_THROW(manager->setContentToShow(2), std::logic_error);
    EXPECT_THROW(manager->setContentToShow(-1), std::logic_error);

    SceneObject& bare = engine.createObject("BarePopUp");
    auto& frameless = bare.addComponent<PopUpManager>();
    // Closing after the start needs no frame, so a manager without one still goes inactive here.
    // The missing frame matters when the pop-up is shown.
    frames(1);
    EXPECT_FALSE(bare.activeSelf());
    test::LogCapture log;
    bare.setActive(true);  // the enable hook shows, and there is no frame
    // An exception from the enable hook is logged with the object's name and does not leave
    // setActive(), whereas a direct show() throws to its caller.
    EXPECT_TRUE(log.contains(LogKind::Exception, "BarePopUp"));
    EXPECT_THROW(frameless.show(), std::logic_error);
}

}  // namespace
}  // namespace pagepop::app

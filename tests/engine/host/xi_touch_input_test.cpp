/*
 * Checks the path from X touch events to engine pointers. Two tests feed touches and pinch scales
 * in directly and so need no display; the last one opens a real window and is skipped where there
 * is no X server.
 */
#include <gtest/gtest.h>

#include "support/LogCapture.hpp"
#include "engine/core/Engine.hpp"
#include "engine/input/InputSystem.hpp"
#include "engine/host/OpenContext.hpp"
#include "engine/host/GlfwWindow.hpp"
#include "engine/host/XiTouchInput.hpp"

using namespace pagepop::engine;

TEST(XiTouchInput, TouchesBecomePointersBesideTheMouse) {
    Engine engine;
    InputSystem input;
    input.install(engine);
    input.mouseButton(0, true, {5, 5});
    // The X ids 41 and 42 become fingers 1 and 2, as the held mouse button already occupies
    // pointer 0.
    XiTouchInput::touch(input, XiTouchInput::TouchPhase::Begin, 41, {100, 200});
    XiTouchInput::touch(input, XiTouchInput::TouchPhase::Begin, 42, {300, 200});
    engine.runFrame(0.02f);
    ASSERT_EQ(input.touchCount(), 3);
    EXPECT_EQ(input.touch(1).fingerId, 1);
    EXPECT_EQ(input.touch(2).fingerId, 2);
    XiTouchInput::touch(input, XiTouchInput::TouchPhase::Update, 42, {330, 200});
    XiTouchInput::touch(input, XiTouchInput::TouchPhase::End, 41, {100, 200});
    engine.runFrame(0.02f);
    // An ended touch stays for one frame with its phase Ended. It is gone in the next, which
    // leaves the mouse and finger 2.
    EXPECT_EQ(input.touch(1).phase, TouchPhase::Ended);
    EXPECT_EQ(input.touch(2).deltaPosition, (Vec2{30, 0}));
    engine.runFrame(0.02f);
    EXPECT_EQ(input.touchCount(), 2);
}

TEST(XiTouchInput, APinchGesturesScaleBecomesFingerSpread) {
    XiTouchInput::PinchTracker t;
    EXPECT_FLOAT_EQ(t.update(true, 1.0), 0.0f);
    // Each result is the change since the last scale, times the reference pixels: 1.0 to 1.1 gives
    // 0.1, and going back gives -0.1.
    EXPECT_FLOAT_EQ(t.update(false, 1.1), 0.1f * XiTouchInput::kPinchReferencePixels);
    EXPECT_FLOAT_EQ(t.update(false, 1.0), -0.1f * XiTouchInput::kPinchReferencePixels);
    EXPECT_FLOAT_EQ(t.update(false, 1.0), 0.0f);  // the end repeats the last scale
    EXPECT_FLOAT_EQ(t.update(true, 1.05), 0.05f * XiTouchInput::kPinchReferencePixels);  // a new gesture starts at 1
}

TEST(XiTouchInput, AWindowOnAnXServerSelectsTouchesOnce) {
    if (!displayAvailable()) GTEST_SKIP() << "no display";
    GlfwWindow window(64, 64, "touch");
    window.pollEvents();
    ASSERT_TRUE(window.readsTouches()) << "the X server lacks the input extension 2.2";
    // A second client asking for the same window's touches is refused, and says so.
    pagepop::test::LogCapture log;
    EXPECT_EQ(XiTouchInput::attach(nullptr, window.x11Window()), nullptr);
    EXPECT_TRUE(log.contains(LogKind::Information, "taken by another client"));
}

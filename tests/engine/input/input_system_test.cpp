/*
 * Feeds pointers, touches, scrolling and keys into the input system and checks what a game sees
 * frame by frame. Input comes either from a script, which separates its frames with next(), or
 * from direct calls between frames; it takes effect when the engine runs its next frame. On a
 * press the UI is asked first and the world picker only if the UI has nothing there. The object
 * found then keeps the pointer until release, and recorders on the objects show which events
 * arrived.
 */
#include <gtest/gtest.h>

#include "support/PointerRecorder.hpp"
#include "support/UiTestKit.hpp"
#include "engine/input/Input.hpp"
#include "engine/input/InputSystem.hpp"
#include "engine/input/ScriptedInput.hpp"
#include "engine/render/BoxCollider.hpp"
#include "engine/render/Camera.hpp"
#include "engine/render/Picking.hpp"
#include "engine/ui/UiGroup.hpp"
#include "engine/ui/UiRaycast.hpp"

using namespace pagepop::engine;
using pagepop::test::PointerRecorder;

namespace {

// The kit's engine is the base and the script is declared before the input system, so the input
// system is destroyed first, while the engine it is installed in and its source still exist.
struct InputScene : pagepop::test::UiTestKit {
    InputScene() {
        input.install(engine);
        input.setUiPicker([this](Vec2 p) { return UiRaycast::targetAt(engine, p); });
        input.setSource(&script);
    }
    void frame() { engine.runFrame(1.0f / 60.0f); }
    ScriptedInput script;
    InputSystem input;
};

}  // namespace

TEST(InputSystem, TouchesCarryPhaseAndMovementSinceTheLastFrame) {
    InputScene s;
    // Each next() closes a frame. The third frame is left empty on purpose, which makes the
    // resting finger Stationary with no movement.
    s.script.down(0, {10, 10})
        .next().move(0, {14, 13})
        .next()
        .next().move(0, {20, 13}).move(0, {24, 10})  // two moves in one frame add up
        .next().up(0, {25, 10})
        .next();
    const struct {
        TouchPhase phase;
        Vec2 position, delta;
    } frames[] = {
        {TouchPhase::Began, {10, 10}, {0, 0}},     {TouchPhase::Moved, {14, 13}, {4, 3}},
        {TouchPhase::Stationary, {14, 13}, {0, 0}}, {TouchPhase::Moved, {24, 10}, {10, -3}},
        {TouchPhase::Ended, {25, 10}, {1, 0}},
    };
    for (const auto& f : frames) {
        s.frame();
        ASSERT_EQ(s.input.touchCount(), 1);
        EXPECT_EQ(Input::touchCount(), 1);
        const Touch t = Input::getTouch(0);
        EXPECT_EQ(t.phase, f.phase);
        EXPECT_EQ(t.position, f.position);
        // Deltas count from the end of the previous frame: from (14, 13) over (20, 13) to (24, 10)
        // is (10, -3). Movement up to the release counts as well, here (1, 0).
        EXPECT_EQ(t.deltaPosition, f.delta);
    }
    s.frame();
    EXPECT_EQ(Input::touchCount(), 0);
    // Once the finger is gone, index 0 is out of range and throws; callers have to look at the
    // count first.
    EXPECT_THROW((void)Input::getTouch(0), std::out_of_range);
}

TEST(InputSystem, DownAndUpInOneFrameShowAsTwoFrames) {
    InputScene s;
    PointerRecorder& rec = s.image("target", 0, 0, 100, 100).object().addComponent<PointerRecorder>();
    // All four calls come before any frame runs. Were they merged, a quick tap would vanish, so
    // each change of state gets a frame of its own: four calls, four frames.
    s.input.pointerDown(0, {50, 50});
    s.input.pointerUp(0, {50, 50});
    s.input.pointerDown(0, {60, 60});  // and a second tap right after
    s.input.pointerUp(0, {60, 60});
    const TouchPhase expected[] = {TouchPhase::Began, TouchPhase::Ended, TouchPhase::Began, TouchPhase::Ended};
    for (TouchPhase p : expected) {
        s.frame();
        ASSERT_EQ(s.input.touchCount(), 1);
        EXPECT_EQ(s.input.touch(0).phase, p);
    }
    s.frame();
    EXPECT_EQ(s.input.touchCount(), 0);
    EXPECT_EQ(rec.count(PointerPhase::Down), 2);
    EXPECT_EQ(rec.count(PointerPhase::Up), 2);
}

TEST(InputSystem, PinchGivesTwoTouchesWhosePreviousPositionsComeFromTheDeltas) {
    InputScene s;
    // The fingers start 100 px apart and end at 160 in 3 steps, so each moving frame widens the
    // gap by 60 / 3 = 20. The press takes the frame before these and the release the one after.
    s.script.pinch({400, 300}, 100, 160, 3);
    s.frame();
    ASSERT_EQ(Input::touchCount(), 2);
    float spread = 0;
    for (int i = 0; i < 3; ++i) {
        s.frame();
        ASSERT_EQ(Input::touchCount(), 2);
        const Touch a = Input::getTouch(0), b = Input::getTouch(1);
        const float now = Vec2::distance(a.position, b.position);
        // Position minus delta is where a finger was one frame earlier, which is how a pinch can
        // be measured without storing anything between frames.
        const float before = Vec2::distance(a.position - a.deltaPosition, b.position - b.deltaPosition);
        EXPECT_NEAR(now - before, 20.0f, 1e-3);
        spread += now - before;
    }
    EXPECT_NEAR(spread, 60.0f, 1e-3);
    s.frame();
    EXPECT_EQ(Input::getTouch(0).phase, TouchPhase::Ended);
}

TEST(InputSystem, UiIsHitBeforeTheWorldAndTheDragStaysWithItsTarget) {
    InputScene s;
    SceneObject& model = s.engine.createObject("model");
    PointerRecorder& world = model.addComponent<PointerRecorder>();
    int picks = 0;
    // Counting the calls shows when the world is searched at all, not just what is found.
    s.input.setWorldPicker([&](Vec2 p) -> SceneObject* {
        ++picks;
        return p.x < 400 ? &model : nullptr;  // the model covers the left half of the screen
    });
    UiImage& panel = s.image("panel", 0, 0, 100, 100);
    PointerRecorder& ui = panel.object().addComponent<PointerRecorder>();

    // Over the panel (and the model behind it): the panel gets it all.
    s.script.drag({50, 50}, {300, 300}, 4);
    // A drag of 4 steps takes 6 frames: the press, the 4 moves and the release.
    for (int i = 0; i < 6; ++i) s.frame();
    EXPECT_EQ(world.events.size(), 0u);
    EXPECT_EQ(picks, 0);
    ASSERT_EQ(ui.count(PointerPhase::Down), 1);
    EXPECT_EQ(ui.count(PointerPhase::Drag), 4) << "drag steps go on after leaving the panel";
    EXPECT_EQ(ui.count(PointerPhase::Up), 1);
    Vec2 sum;
    // The deltas of all events add up to the whole way from (50, 50) to (300, 300), so nothing is
    // lost or counted twice.
    for (const auto& e : ui.events) sum += e.event.delta;
    EXPECT_EQ(sum, Vec2(250, 250));

    // Beside the panel, over the model: the world object; a held pointer steps every frame.
    s.script.down(0, {200, 50}).next().next().next().move(0, {230, 50}).next().up(0, {230, 50});
    for (int i = 0; i < 5; ++i) s.frame();
    // One pick for five events: the target is looked up at the press only.
    EXPECT_EQ(picks, 1);
    ASSERT_EQ(world.events.size(), 5u);
    const PointerPhase phases[] = {PointerPhase::Down, PointerPhase::Drag, PointerPhase::Drag, PointerPhase::Drag,
                                   PointerPhase::Up};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(world.events[i].phase, phases[i]) << i;
    EXPECT_EQ(world.events[3].event.delta, Vec2(30, 0));
    EXPECT_EQ(world.events[4].event.position, Vec2(230, 50));

    // A panel whose group lets pointers through does not shield the model.
    panel.object().addComponent<UiGroup>().setBlocksRaycasts(false);
    s.script.tap({50, 50});
    s.frame();
    s.frame();
    EXPECT_EQ(world.count(PointerPhase::Down), 2);
    EXPECT_EQ(ui.count(PointerPhase::Down), 1);

    // Nothing under the pointer: no events, but the touch is still there.
    s.script.down(0, {600, 500});
    s.frame();
    EXPECT_EQ(Input::touchCount(), 1);
    EXPECT_EQ(s.input.pressTarget(0), nullptr);
}

TEST(InputSystem, TargetDestroyedWhileHeldIsDropped) {
    InputScene s;
    UiImage& img = s.image("img", 0, 0, 100, 100);
    img.object().addComponent<PointerRecorder>();
    s.script.drag({50, 50}, {60, 60}, 3);
    s.frame();
    EXPECT_EQ(s.input.pressTarget(0), &img.object());
    // The object disappears between two frames of a drag, while the input system still has it as
    // the press target. The next frame has to forget it without sending it anything.
    img.object().destroyImmediate();
    s.frame();
    EXPECT_EQ(s.input.pressTarget(0), nullptr);
    EXPECT_EQ(Input::touchCount(), 1) << "the finger is still down";
    // Of the drag's 5 frames 2 have run. Two moves or holds and the release follow, or rather one
    // move, the last move and the release, and then a frame without a touch.
    for (int i = 0; i < 4; ++i) s.frame();
    EXPECT_EQ(Input::touchCount(), 0);
}

TEST(InputSystem, UninstallPutsTheReplacedStepBack) {
    pagepop::test::UiTestKit kit;
    int earlier = 0;
    kit.engine.setInputStep([&] { ++earlier; });
    {
        InputSystem input;
        // Installing makes this the current system and keeps the step that was set before. Leaving
        // the scope uninstalls it, so the engine doesn't call into a destroyed object.
        input.install(kit.engine);
        EXPECT_EQ(InputSystem::current(), &input);
        kit.engine.runFrame(0.01f);
        EXPECT_EQ(earlier, 1) << "the replaced step still runs first";
    }
    EXPECT_EQ(InputSystem::current(), nullptr);
    kit.engine.runFrame(0.01f);
    EXPECT_EQ(earlier, 2);
}


TEST(InputSystem, DragOnAModelThroughTheMainCameraUnlessUiCoversIt) {
    InputScene s;
    s.engine.createObject("camera").addComponent<Camera>();  // at the origin, looking along +z
    SceneObject& model = s.engine.createObject("model");
    model.transform().setLocalPosition({0, 0, 5});
    model.addComponent<BoxCollider>(Bounds{Vec3::zero(), {2, 2, 2}});  // about 400 +- 130 px across
    PointerRecorder& world = model.addComponent<PointerRecorder>();
    s.input.setWorldPicker([&](Vec2 p) { return pickCollider(s.engine, p); });
    // The UI ends at x 400, in the middle of the model, which therefore has a covered and an
    // uncovered half.
    PointerRecorder& ui = s.image("left half", 0, 0, 400, 600).object().addComponent<PointerRecorder>();

    const struct {
        Vec2 from, to;
        int worldDowns, uiDowns;
    } cases[] = {
        {{420, 300}, {700, 300}, 1, 0},  // on the model beside the UI; it keeps the drag off the model
        {{380, 300}, {420, 300}, 1, 1},  // on the model, but the UI is on top
        {{700, 500}, {420, 300}, 1, 1},  // on nothing
    };
    // The recorders are never cleared, so the expected numbers are running totals: the second case
    // adds a press on the UI and the third adds none, although its drag ends on the model.
    for (const auto& c : cases) {
        s.script.drag(c.from, c.to, 2);
        for (int i = 0; i < 4; ++i) s.frame();
        EXPECT_EQ(world.count(PointerPhase::Down), c.worldDowns) << c.from.x << "," << c.from.y;
        EXPECT_EQ(ui.count(PointerPhase::Down), c.uiDowns) << c.from.x << "," << c.from.y;
    }
    EXPECT_EQ(world.count(PointerPhase::Drag), 2);
    EXPECT_EQ(world.count(PointerPhase::Up), 1);
    EXPECT_EQ(world.events.back().event.position, Vec2(700, 300));
}

TEST(InputSystem, TouchScreenFingersArePointersFromOneBesideTheMouse) {
    InputScene s;
    s.input.mouseButton(0, true, {10, 10});
    // The ids of the touch screen can be any number; fingers are numbered 1, 2 and so on in the
    // order they begin, with 0 left to the mouse.
    s.input.touchBegan(900, {100, 100});
    s.input.touchBegan(77, {200, 100});
    s.frame();
    ASSERT_EQ(s.input.touchCount(), 3);
    EXPECT_EQ(s.input.touch(0).fingerId, 0);
    EXPECT_EQ(s.input.touch(1).fingerId, 1);
    EXPECT_EQ(s.input.touch(2).fingerId, 2);
    s.input.touchMoved(77, {210, 100});
    s.input.touchEnded(900, {100, 100});
    s.input.touchMoved(12345, {1, 1});  // never began: ignored
    s.frame();
    ASSERT_EQ(s.input.touchCount(), 3);
    EXPECT_EQ(s.input.touch(1).phase, TouchPhase::Ended);
    EXPECT_EQ(s.input.touch(2).deltaPosition, (Vec2{10, 0}));
    s.input.touchBegan(5, {300, 100});  // takes the lowest free id again
    s.frame();
    ASSERT_EQ(s.input.touchCount(), 3);
    // Id 1 became free when touch 900 ended. The new finger takes it but is listed last, so an
    // index into the touches is not a finger id.
    EXPECT_EQ(s.input.touch(2).fingerId, 1);
    EXPECT_EQ(s.input.touch(2).position, (Vec2{300, 100}));
}

TEST(InputSystem, WheelAndTouchpadPinchAreThisFramesPinchDeltaOnly) {
    InputScene s;
    s.input.scrolled({0, 1.5f}, {10, 10});
    s.input.scrolled({3, 0}, {10, 10});  // sideways scrolling is no pinch
    s.input.pinched(-4);
    s.frame();
    // Scrolling and pinching within a frame are summed: 1.5 notches times the pixels per notch,
    // minus 4. Neither creates a touch, and the sum starts again from 0 in the next frame.
    EXPECT_FLOAT_EQ(Input::pinchDelta(), 1.5f * InputSystem::kScrollPinchPixels - 4);
    EXPECT_EQ(Input::touchCount(), 0);
    s.frame();
    EXPECT_FLOAT_EQ(Input::pinchDelta(), 0.0f);
}

TEST(InputSystem, KeysPressedInAFrameAreSeenWithoutAFocusedField) {
    InputScene s;
    s.script.key(Key::Escape).next();
    s.frame();
    EXPECT_TRUE(Input::getKeyDown(Key::Escape));
    EXPECT_FALSE(Input::getKeyDown(Key::Enter));
    // The key counts as pressed only in the frame that brought it, so a shortcut fires once.
    s.frame();
    EXPECT_FALSE(Input::getKeyDown(Key::Escape));
}

/*
 * Drives a Rotate component with scripted touches and checks the model's local Euler angles after
 * the frames. A test queues a gesture on the rig's script and then runs frames to play it; the
 * press, each move and the release take a frame of their own. By the expected values, upward
 * pixels lower x, while rightward pixels lower y or z, depending on the pivot. The later tests
 * cover which finger owns a drag, and when a drag begins and ends.
 */
#include <gtest/gtest.h>

#include "InteractionRig.hpp"
#include "app/interaction/Rotate.hpp"

using namespace pagepop;
using namespace pagepop::app;
using namespace pagepop::engine;
using test::InteractionRig;

namespace {

struct DragRig : InteractionRig {
    explicit DragRig(RotatePivot pivot) : rotate(model.addComponent<Rotate>()) {
        // The pivot is chosen before the first frame runs, so no touch is handled with another
        // one.
        rotate.rotatePivot = pivot;
        model.transform().setLocalEulerAngles({40, 90, 60});  // clear of the wrap at 0 / 360
    }
    [[nodiscard]] Vec3 euler() const { return model.transform().localEulerAngles(); }
    Rotate& rotate;
};

// The tolerance is far below the one degree that a single pixel turns, so a result that is one
// pixel off fails.
void expectEuler(Vec3 got, Vec3 want) {
    EXPECT_NEAR(got.x, want.x, 0.01f);
    EXPECT_NEAR(got.y, want.y, 0.01f);
    EXPECT_NEAR(got.z, want.z, 0.01f);
}

}  // namespace

TEST(Rotate, ADragOfThirtyPixelsRightLowersTheYAngleFrameByFrame) {
    DragRig rig(RotatePivot::ROTATE_Y);
    rig.script.drag(InteractionRig::kOnModel, InteractionRig::kOnModel + Vec2{30, 0}, 3);
    rig.frame();  // down
    EXPECT_EQ(rig.rotate.initialMousePos, (Vec3{400, 300, 0}));
    // Thirty pixels in three moves are 10 per frame, so y goes from 90 to 80, 70 and 60.
    for (const float y : {80.0f, 70.0f, 60.0f}) {
        rig.frame();
        expectEuler(rig.euler(), {40, y, 60});
        // The start point catches up with the pointer in each frame, so a frame turns the model
        // only by its own 10 pixels. Measured from the press, the second move would take off 20.
        EXPECT_EQ(rig.rotate.initialMousePos, rig.rotate.mousePos);
    }
    rig.frame();  // up
    expectEuler(rig.euler(), {40, 60, 60});
    EXPECT_EQ(rig.rotate.initialMousePos, (Vec3{0, 0, 0}));
}

TEST(Rotate, EachPivotTurnsItsOwnAngleByOneDegreePerPixel) {
    const struct {
        RotatePivot pivot;
        Vec2 drag;
        Vec3 want;
    } cases[] = {
        {RotatePivot::ROTATE_X, {7, 12}, {28, 90, 60}},   // up lowers x; sideways does nothing
        {RotatePivot::ROTATE_Y, {-15, 9}, {40, 105, 60}},  // left raises y
        {RotatePivot::ROTATE_Z, {1, -30}, {40, 90, 59}},   // a single pixel counts: no dead zone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.pivot));
        // A new rig for each case, so that each one starts from 40, 90, 60 again.
        DragRig rig(c.pivot);
        rig.script.drag(InteractionRig::kOnModel, InteractionRig::kOnModel + c.drag, 1);
        rig.frames(3);
        expectEuler(rig.euler(), c.want);
    }
}

TEST(Rotate, TheDragGoesOnOffTheModelUntilTheRelease) {
    DragRig rig(RotatePivot::ROTATE_Y);
    // From the model to 300 px right of it, then back a little, released beside it.
    rig.script.down(0, InteractionRig::kOnModel).next().move(0, {700, 300}).next().move(0, {690, 300}).next().up(0, {690, 300});
    rig.frames(2);
    // 90 - 300 is -210, which reads back as 150.
    expectEuler(rig.euler(), {40, 90 - 300 + 360, 60});
    rig.frames(2);
    expectEuler(rig.euler(), {40, 90 - 290 + 360, 60});
    rig.script.move(0, {100, 300});  // after the release nothing turns it
    rig.frames(2);
    expectEuler(rig.euler(), {40, 90 - 290 + 360, 60});
}

TEST(Rotate, ADragThatStartsBesideTheModelDoesNotTurnIt) {
    DragRig rig(RotatePivot::ROTATE_Y);
    // The path ends on the model, so passing onto it with the finger already down must not start a
    // turn.
    rig.script.drag(InteractionRig::kBesideModel, InteractionRig::kOnModel, 4);
    rig.frames(6);
    expectEuler(rig.euler(), {40, 90, 60});
}

TEST(Rotate, ASecondFingerHoldsTheTurnAndItGoesOnWithoutAJumpWhenItLifts) {
    DragRig rig(RotatePivot::ROTATE_Y);
    rig.script.down(0, {400, 300})
        .next().move(0, {410, 300})                        // one finger: turns 10
        .next().move(0, {420, 300}).down(1, {100, 100})    // a second finger: holds
        .next().move(0, {450, 300}).move(1, {120, 100})
        .next().move(0, {460, 300}).up(1, {120, 100})      // lifting: still counted this frame
        .next().move(0, {465, 300})                        // one finger again: 5 more
        .next().up(0, {465, 300});
    // One y value per scripted frame. The move from 400 to 410 gives 80, the moves up to 460 are
    // dropped while two fingers count, and the last one from 460 to 465 gives 75. Measured from
    // 410 instead, it would jump to 25.
    const float expected[] = {90, 80, 80, 80, 80, 75, 75};
    for (const float y : expected) {
        rig.frame();
        expectEuler(rig.euler(), {40, y, 60});
    }
}

TEST(Rotate, ASecondFingerOnTheModelDoesNotTakeOverTheDrag) {
    DragRig rig(RotatePivot::ROTATE_Y);
    rig.script.down(0, {400, 300})
        .next().down(1, {380, 300})
        .next().up(1, {380, 300})
        .next().move(0, {404, 300})
        .next().up(0, {404, 300});
    rig.frames(5);
    // Only the first finger's move from 400 to 404 counts: 90 - 4 = 86.
    expectEuler(rig.euler(), {40, 86, 60});
}

TEST(Rotate, AReleaseMissedWhileTheModelWasHiddenDoesNotHoldTheNextDrag) {
    DragRig rig(RotatePivot::ROTATE_Y);
    rig.script.down(0, {400, 300});
    rig.frame();
    rig.model.setActive(false);  // hidden mid-drag: the release does not reach it
    rig.script.up(0, {400, 300});
    rig.frame();
    rig.model.setActive(true);
    rig.script.down(0, {420, 300}).next().move(0, {430, 300}).next().up(0, {430, 300});
    rig.frames(3);
    // Measured from the new press at 420: 90 - 10 = 80. From the stale press at 400 it would be
    // 60.
    expectEuler(rig.euler(), {40, 80, 60});
    EXPECT_EQ(rig.rotate.initialMousePos, (Vec3{0, 0, 0}));
}

/*
 * Runs AutoRotateObject and AutoRotate2D through whole engine frames with scripted touches, then
 * checks the model's rotation and the component's public state. The usual order is to set the
 * fields, run one frame to start the component, note the rotation and measure what later frames
 * add. Turning happens in fixed steps of 0.02 s at 100 degrees per second for a speed of 1, so an
 * expected angle is the number of steps times the degrees per step.
 */
#include <gtest/gtest.h>

#include "InteractionRig.hpp"
#include "app/interaction/AutoRotate2D.hpp"
#include "app/interaction/AutoRotateObject.hpp"
#include "engine/math/Quat.hpp"

using namespace pagepop;
using namespace pagepop::app;
using namespace pagepop::engine;
using test::InteractionRig;

namespace {

// Degrees between two rotations.
float turned(Quat from, Quat to) { return Quat::angle(from, to); }

}  // namespace

TEST(AutoRotateObject, HalfSpeedTurnsFiftyDegreesPerSecondWhateverTheFrameRate) {
    for (const float dt : {1.0f / 144.0f, 1.0f / 60.0f, 1.0f / 30.0f, 0.1f, 0.25f}) {
        SCOPED_TRACE(dt);
        // A new rig for each frame length keeps rotation and leftover fixed-step time from
        // carrying over.
        InteractionRig rig;
        rig.model.transform().setLocalEulerAngles({30, 0, 0});  // tilted: the turn is about its own y
        auto& r = rig.model.addComponent<AutoRotateObject>();
        r.speed = 0.5f;
        r.arahPutar = ArahPutar::HORIZONTAL;
        rig.frame(dt);  // starts it; fixed steps begin with the next frame
        const Quat start = rig.model.transform().localRotation();
        // 1.5 s of frames (a fixed step of 0.02 s turns exactly one degree).
        const int n = static_cast<int>(std::lround(1.5 / dt));
        rig.frames(n, dt);
        // 1.5 s at 50 degrees per second is 75. Frames need not line up with fixed steps, so one
        // step of one degree may fall on either side of the window.
        EXPECT_NEAR(turned(start, rig.model.transform().localRotation()), 75.0f, 1.01f);
        // Reuses the measured angle, so only axis and direction are tested here. With start on the
        // left the turn is applied in the object's own frame; on the right it would be about the
        // world's y.
        const Quat expected = start * Quat::angleAxis(turned(start, rig.model.transform().localRotation()), Vec3::up());
        EXPECT_LT(turned(expected, rig.model.transform().localRotation()), 0.01f);
    }
}

TEST(AutoRotateObject, EachAxisTurnsAboutTheObjectsOwnAxisAndAnUnknownOneNotAtAll) {
    const struct {
        ArahPutar axis;
        Vec3 own;
    } cases[] = {
        {ArahPutar::HORIZONTAL, Vec3::up()},
        {ArahPutar::VERTICAL, Vec3::right()},
        {ArahPutar::VERTICAL_2, Vec3::forward()},
        {static_cast<ArahPutar>(7), Vec3::zero()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.axis));
        InteractionRig rig;
        // A tilt on all three axes keeps the object's own axes apart from the world's, so a turn
        // about the wrong set would show.
        rig.model.transform().setLocalEulerAngles({10, 20, 30});
        auto& r = rig.model.addComponent<AutoRotateObject>();
        r.speed = 1.0f;
        r.isReversed = true;
        r.arahPutar = c.axis;
        rig.frame(0.02f);
        const Quat start = rig.model.transform().localRotation();
        rig.frames(10, 0.02f);  // ten fixed steps of -2 degrees
        const Quat now = rig.model.transform().localRotation();
        // The zero vector marks the case with no valid axis, where the rotation must stay as it
        // was.
        if (c.own == Vec3::zero()) {
            EXPECT_LT(turned(start, now), 0.01f);
            continue;
        }
        EXPECT_LT(turned(start * Quat::angleAxis(-20.0f, c.own), now), 0.05f);
    }
}

TEST(AutoRotateObject, ThreeTapsMakeEightTimesTheSpeedUntilTheObjectIsDisabled) {
    InteractionRig rig;
    auto& r = rig.model.addComponent<AutoRotateObject>();
    r.speed = 0.5f;
    r.tapToDoubleSpeed = true;
    rig.frame();
    EXPECT_FLOAT_EQ(r.currentSpeed, 0.5f);
    // Each tap doubles the speed: 0.5, 1, 2, 4. The seven frames that follow are enough to play
    // all three.
    for (int i = 0; i < 3; ++i) rig.script.tap(InteractionRig::kOnModel).next();
    rig.frames(7);
    EXPECT_FLOAT_EQ(r.currentSpeed, 4.0f);

    const Quat before = rig.model.transform().localRotation();
    rig.frames(5, 0.02f);  // 5 steps x 0.02 s x 400 degrees per second
    EXPECT_NEAR(turned(before, rig.model.transform().localRotation()), 40.0f, 0.05f);

    // Disabling drops the doubled speed at once, without a frame in between, and enabling again
    // must not bring it back.
    rig.model.setActive(false);
    EXPECT_FLOAT_EQ(r.currentSpeed, 0.5f);
    rig.model.setActive(true);
    rig.frame();
    EXPECT_FLOAT_EQ(r.currentSpeed, 0.5f);
    EXPECT_TRUE(r.isMutar);
}

TEST(AutoRotateObject, StandsStillWhileHeldAndTurnsAgainOnAReleaseOffTheModel) {
    InteractionRig rig;
    auto& r = rig.model.addComponent<AutoRotateObject>();
    r.speed = 0.5f;
    r.stopWhenTouched = true;
    // The finger goes down in frame 1, moves in frame 11 and lifts in frame 21, which is why 1 +
    // 19 frames below end just before the release.
    rig.script.down(0, InteractionRig::kOnModel).next(10).move(0, InteractionRig::kBesideModel).next(10).up(0, InteractionRig::kBesideModel);
    rig.frame();  // the finger goes down on the model
    EXPECT_FALSE(r.isMutar);
    const Quat held = rig.model.transform().localRotation();
    rig.frames(19, 0.02f);  // held, then moved off the model and still held
    EXPECT_LT(turned(held, rig.model.transform().localRotation()), 0.001f);
    EXPECT_FALSE(r.isMutar);
    rig.frame(0.02f);  // released beside the model
    // The release counts although it happens off the model, so the press must stay tied to the
    // object it began on; otherwise the model would stand still for good.
    EXPECT_TRUE(r.isMutar);
    const Quat released = rig.model.transform().localRotation();
    rig.frames(10, 0.02f);
    EXPECT_NEAR(turned(released, rig.model.transform().localRotation()), 10.0f, 0.05f);
    EXPECT_FLOAT_EQ(r.currentSpeed, 0.5f);  // no doubling asked for
}

TEST(AutoRotateObject, WithoutStopWhenTouchedAHeldFingerDoesNotPauseAndTheReleaseKeepsTurning) {
    InteractionRig rig;
    auto& r = rig.model.addComponent<AutoRotateObject>();
    r.speed = 0.5f;
    rig.frame(0.02f);
    // Scripted after the starting frame, so the press falls into the first of the eight measured
    // frames and the release into the sixth. All eight must turn one degree each.
    rig.script.down(0, InteractionRig::kOnModel).next(5).up(0, InteractionRig::kOnModel);
    const Quat start = rig.model.transform().localRotation();
    rig.frames(8, 0.02f);
    EXPECT_TRUE(r.isMutar);
    EXPECT_NEAR(turned(start, rig.model.transform().localRotation()), 8.0f, 0.05f);
}

TEST(AutoRotateObject, TouchesBesideTheModelChangeNothing) {
    InteractionRig rig;
    auto& r = rig.model.addComponent<AutoRotateObject>();
    r.speed = 0.5f;
    // Both reactions are switched on so that a touch wrongly credited to the model would show, as
    // a pause while held or as a doubled speed after the release.
    r.stopWhenTouched = true;
    r.tapToDoubleSpeed = true;
    rig.script.down(0, InteractionRig::kBesideModel).next(3).up(0, InteractionRig::kBesideModel);
    rig.frames(3);
    EXPECT_TRUE(r.isMutar);
    rig.frames(3);
    EXPECT_FLOAT_EQ(r.currentSpeed, 0.5f);
}

TEST(AutoRotateObject, ReverseGoesToTheOppositeBaseSpeedAndSetSpeedKeepsTheDirection) {
    InteractionRig rig;
    auto& r = rig.model.addComponent<AutoRotateObject>();
    r.speed = 0.5f;
    r.tapToDoubleSpeed = true;
    rig.script.tap(InteractionRig::kOnModel);
    rig.frames(3);
    // The doubling has to be in effect first, or the next check could not tell that reverse()
    // drops it.
    ASSERT_FLOAT_EQ(r.currentSpeed, 1.0f);
    r.reverse();
    EXPECT_TRUE(r.isReversed);
    // Reversing returns to the base speed with the other sign, so 1.0 becomes -0.5 and not -1.0.
    EXPECT_FLOAT_EQ(r.currentSpeed, -0.5f);
    r.setSpeed(2.0f);
    // speed keeps the size without a sign, while currentSpeed carries the direction: setting 2
    // during a reversed turn gives -2.
    EXPECT_FLOAT_EQ(r.speed, 2.0f);
    EXPECT_FLOAT_EQ(r.currentSpeed, -2.0f);
    ASSERT_TRUE(r.callOperation("reverse"));  // what a button bound to it does
    EXPECT_FLOAT_EQ(r.currentSpeed, 2.0f);
}

TEST(AutoRotateObject, ATurnThatWasPausedStaysPausedThroughADisable) {
    InteractionRig rig;
    auto& r = rig.model.addComponent<AutoRotateObject>();
    r.speed = 0.5f;
    r.stopWhenTouched = true;
    rig.script.down(0, InteractionRig::kOnModel);
    rig.frame();
    ASSERT_FALSE(r.isMutar);
    // Disabling resets a doubled speed but must not lift a pause; the script never releases the
    // finger, so nothing else could restart the turn.
    r.setEnabled(false);
    EXPECT_FALSE(r.isMutar);
}

TEST(AutoRotate2D, TurnsAboutTheAxisOutOfTheScreenPerFixedStep) {
    for (const float dt : {1.0f / 120.0f, 0.05f}) {
        InteractionRig rig;
        auto& r = rig.model.addComponent<AutoRotate2D>();
        r.speed = 0.5f;
        rig.frame(dt);
        // 0.4 s is 48 frames or 8 frames, and either way 20 fixed steps of one degree; the
        // tolerance again allows for one step at the edge.
        rig.frames(static_cast<int>(std::lround(0.4 / dt)), dt);
        EXPECT_LT(turned(Quat::angleAxis(20.0f, Vec3::forward()), rig.model.transform().localRotation()), 1.01f) << dt;
    }
}

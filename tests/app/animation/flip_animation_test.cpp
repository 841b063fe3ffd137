/*
 * Counts the steps of FlipAnimation through its two phases, turning away to a target and turning
 * back to the rest angles. A flip steps once inside flip() and then once a frame. A count of
 * degrees, separate from the element's actual rotation, decides when the phase changes. The case
 * table gives target and length for each direction; the later tests cover endless spins, restarts,
 * disabling, refusal and automatic start.
 */
#include "AnimationTest.hpp"

namespace pagepop::app::test {

using namespace pagepop::engine;
namespace {

// Speed 1 and frames of 0.1 s: 10 degrees a step, the first one inside the call.
class Flip : public AnimationTest {
protected:
    Flip() {
        obj = &element("card");
        flip = &obj->addComponent<FlipAnimation>();
        activate(*obj);
        warmUp(0.1f);
    }
    // Element and recorded rest angles are set together, so that a turn starts at the angles it
    // later returns to. The z angle goes to the element alone, because the recorded rest has just
    // x and y.
    void rest(Vec2 r, float z = 0) {
        obj->transform().setLocalEulerAngles({r.x, r.y, z});
        flip->setDefaultRotation(r);
    }
    SceneObject* obj;
    FlipAnimation* flip;
};

// LEFT and RIGHT turn about y, UP and DOWN about x, 90 degrees from the rest angle of that axis;
// the other axis is aimed at 0. From rest (10, 30), FLIP_RIGHT aims at y = 30 - 90 = -60 and
// FLIP_UP at x = 10 + 90 = 100.
struct FlipCase {
    const char* name;
    Vec2 rest;
    FlipDirection direction;
    Vec3 target;     // aimed at by the turn away
    int finishFrame;  // the frame whose step ends the flip
};
void PrintTo(const FlipCase& c, std::ostream* os) { *os << c.name; }

const FlipCase kFlipCases[] = {
    {"right", {0, 0}, FlipDirection::FLIP_RIGHT, {0, -90, 0}, 18},
    // The turn back of FLIP_LEFT counts on to one degree past the rest angle: a frame more.
    {"left", {0, 0}, FlipDirection::FLIP_LEFT, {0, 90, 0}, 19},
    {"up", {0, 0}, FlipDirection::FLIP_UP, {90, 0, 0}, 18},
    {"down", {0, 0}, FlipDirection::FLIP_DOWN, {-90, 0, 0}, 18},
    {"tilted_right", {10, 30}, FlipDirection::FLIP_RIGHT, {0, -60, 0}, 18},
    {"tilted_left", {10, 30}, FlipDirection::FLIP_LEFT, {0, 120, 0}, 19},
    {"tilted_up", {10, 30}, FlipDirection::FLIP_UP, {100, 0, 0}, 18},
    {"tilted_down", {10, 30}, FlipDirection::FLIP_DOWN, {-80, 0, 0}, 18},
};

class FlipTable : public Flip, public ::testing::WithParamInterface<FlipCase> {};

TEST_P(FlipTable, TurnsAwayForNineStepsThenBackAndEndsExactlyAtRest) {
    const FlipCase& c = GetParam();
    rest(c.rest);
    flip->flip(c.direction, false);
    EXPECT_EQ(flip->getPhase(), FlipPhase::TURN_AWAY);
    EXPECT_TRUE(flip->isPlaying());
    frames(8, 0.1f);
    EXPECT_EQ(flip->getPhase(), FlipPhase::TURN_AWAY) << "the counted angle reached the target in this step";
    // A tilted rest lies a little over 90 degrees from its target, about 90.4 for tilted_right,
    // because the other axis goes to 0 as well. Nine steps of 10 degrees fall just short of that,
    // so the angle is checked for the untilted cases.
    if (c.rest.x == 0 && c.rest.y == 0) {
        EXPECT_LT(degreesFrom(*obj, c.target), 1e-2f);
    }
    frames(1, 0.1f);
    EXPECT_EQ(flip->getPhase(), FlipPhase::TURN_BACK);
    // Nine frames have run, the ninth with the first step back. This stops one frame before the
    // end: 9 + (18 - 10) = 17, where the flip still counts as turning back.
    frames(c.finishFrame - 10, 0.1f);
    EXPECT_EQ(flip->getPhase(), FlipPhase::TURN_BACK);
    EXPECT_TRUE(flip->isPlaying());
    frames(1, 0.1f);
    EXPECT_EQ(flip->getPhase(), FlipPhase::NONE);
    EXPECT_FALSE(flip->isPlaying());
    EXPECT_LT(degreesFrom(*obj, {c.rest.x, c.rest.y, 0}), 1e-3f);
    EXPECT_EQ(flip->routineCount(), 0u);
}

TEST_P(FlipTable, TheTargetIgnoresTheRestAngleAboutTheOtherAxis) {
    const FlipCase& c = GetParam();
    rest(c.rest);
    flip->speed = 100;  // 1000 degrees a step: the turn away lands on its target at once
    flip->flip(c.direction, false);
    EXPECT_LT(degreesFrom(*obj, c.target), 1e-2f);
}

// The case names become part of the test names, so they keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Directions, FlipTable, ::testing::ValuesIn(kFlipCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(Flip, SpinsWithoutEndAboutItsOwnAxisAndKeepsThePhase) {
    struct Case {
        FlipDirection direction;
        Vec3 afterFiveSteps;
    };
    const Case cases[] = {{FlipDirection::FLIP_RIGHT, {0, -50, 0}},
                          {FlipDirection::FLIP_LEFT, {0, 50, 0}},
                          {FlipDirection::FLIP_UP, {50, 0, 0}},
                          {FlipDirection::FLIP_DOWN, {-50, 0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.direction));
        rest({0, 0});
        flip->flip(FlipDirection::FLIP_RIGHT, false);  // phase TURN_AWAY
        // The flip just started has already turned the element by 10 degrees; without this reset
        // the spin would not start from 0.
        rest({0, 0});
        flip->flip(c.direction, true);
        EXPECT_EQ(flip->getPhase(), FlipPhase::TURN_AWAY) << "a spin leaves the phase alone";
        frames(4, 0.1f);
        EXPECT_LT(degreesFrom(*obj, c.afterFiveSteps), 1e-2f);
        frames(100, 0.1f);
        EXPECT_TRUE(flip->isPlaying());
        flip->stopAnimation();
        EXPECT_FALSE(flip->isPlaying());
        EXPECT_EQ(flip->getPhase(), FlipPhase::NONE);
        EXPECT_LT(degreesFrom(*obj, {0, 0, 0}), 1e-3f);
    }
}

TEST_F(Flip, DisablingEndsASpinWhereItStands) {
    rest({0, 0});
    flip->flip(FlipDirection::FLIP_RIGHT, true);
    frames(2, 0.1f);
    flip->setEnabled(false);
    EXPECT_FALSE(flip->isPlaying());
    frames(3, 0.1f);
    EXPECT_EQ(flip->routineCount(), 0u);
    EXPECT_LT(degreesFrom(*obj, {0, -30, 0}), 1e-2f);
}

TEST_F(Flip, DisablingMidFlipClearsPlayingButTheFlipRunsToItsEnd) {
    rest({0, 0});
    flip->flip(FlipDirection::FLIP_UP, false);
    frames(4, 0.1f);
    flip->setEnabled(false);
    EXPECT_FALSE(flip->isPlaying());
    // 4 + 13 = 17 frames, so the flip keeps the schedule of an undisturbed one and ends at frame
    // 18. The phase, not isPlaying(), shows that it still runs.
    frames(13, 0.1f);
    EXPECT_EQ(flip->getPhase(), FlipPhase::TURN_BACK);
    frames(1, 0.1f);
    EXPECT_EQ(flip->getPhase(), FlipPhase::NONE);
    EXPECT_FALSE(flip->isPlaying());
}

TEST_F(Flip, ANewFlipRestartsTheCountWhileTheElementTurnsOnFromWhereItStands) {
    rest({0, 0});
    flip->flip(FlipDirection::FLIP_RIGHT, false);
    frames(5, 0.1f);
    EXPECT_LT(degreesFrom(*obj, {0, -60, 0}), 1e-2f);
    flip->flip(FlipDirection::FLIP_RIGHT, false);
    EXPECT_LT(degreesFrom(*obj, {0, -70, 0}), 1e-2f);
    // Two steps from -70 reach -90 while the new count stands at 30 degrees. The element then
    // waits at the target for six frames, until the count gets to 90 as well.
    frames(2, 0.1f);
    EXPECT_LT(degreesFrom(*obj, {0, -90, 0}), 1e-2f) << "stops at the target";
    frames(6, 0.1f);
    EXPECT_EQ(flip->getPhase(), FlipPhase::TURN_AWAY) << "the count started again at the rest angle";
    EXPECT_LT(degreesFrom(*obj, {0, -90, 0}), 1e-2f);
    frames(1, 0.1f);
    EXPECT_EQ(flip->getPhase(), FlipPhase::TURN_BACK);
    EXPECT_LT(degreesFrom(*obj, {0, -80, 0}), 1e-2f);
}

// Both ways of ending write the recorded x and y with a z of 0, so the 25 degrees set here are
// lost.
TEST_F(Flip, TheEndOfAFlipAndAStopDropTheRotationAboutZ) {
    rest({10, 30}, 25);
    flip->flip(FlipDirection::FLIP_UP, false);
    framesUntil([&] { return !flip->isPlaying(); }, 0.1f, 100);
    EXPECT_LT(degreesFrom(*obj, {10, 30, 0}), 1e-3f);
    rest({10, 30}, 25);
    flip->stopAnimation();
    EXPECT_LT(degreesFrom(*obj, {10, 30, 0}), 1e-3f);
}

TEST_F(Flip, AnUnknownDirectionIsRefusedAndLeavesTheRunningFlipAlone) {
    pagepop::test::LogCapture log;
    rest({0, 0});
    flip->flip(FlipDirection::FLIP_DOWN, false);
    frames(2, 0.1f);
    flip->flip(static_cast<FlipDirection>(7), false);
    EXPECT_TRUE(log.contains(LogKind::Error, "unknown direction 7"));
    // One routine means that the refused call neither ended the running flip nor added another.
    EXPECT_EQ(flip->routineCount(), 1u);
    framesUntil([&] { return !flip->isPlaying(); }, 0.1f, 100);
    EXPECT_FALSE(flip->isPlaying()) << "the flip that ran still ends and clears playing";
}

TEST_F(Flip, EnablingStartsTheConfiguredFlip) {
    SceneObject& other = element("auto");
    auto& f = other.addComponent<FlipAnimation>();
    f.autoRotateAtStart = true;
    f.autoRotateDirection = FlipDirection::FLIP_LEFT;
    activate(other);
    EXPECT_TRUE(f.isPlaying());
    EXPECT_EQ(f.getPhase(), FlipPhase::TURN_AWAY);
    other.setActive(false);
    EXPECT_FALSE(f.isPlaying());
    f.autoRotate360 = true;
    other.setActive(true);
    EXPECT_TRUE(f.isPlaying());
    EXPECT_EQ(f.getPhase(), FlipPhase::TURN_AWAY) << "the spin leaves the phase of the flip before";
}

}  // namespace
}  // namespace pagepop::app::test

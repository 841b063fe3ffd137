/*
 * Checks the pulse of FadeAnimation step by step against the alpha of a UiGroup. The fixture fixes
 * speed, delay and frame time, so a test can count steps: one inside fadeInAndOut(), then one for
 * each frame run. A second start adds a pulse instead of replacing the first, and the pulses of
 * one component share its alpha and its stop request. The later tests cover what that sharing does
 * and what a stop, a deactivation or a missing UiGroup leaves behind.
 */
#include "AnimationTest.hpp"

namespace pagepop::app::test {

using namespace pagepop::engine;
namespace {

// speed 0.5 and frames of 0.125 s: the alpha moves 0.0625 a step, exactly.
class Fade : public AnimationTest {
protected:
    // warmUp comes last so that the step inside fadeInAndOut() already has a frame time of 0.125
    // s. The expected values are multiples of 1/16, which float holds exactly, hence EXPECT_EQ
    // without a tolerance.
    Fade() {
        obj = &element("panel");
        group = &obj->addComponent<UiGroup>();
        fade = &obj->addComponent<FadeAnimation>();
        fade->speed = 0.5f;
        fade->delay = 0.25f;
        activate(*obj);
        group->setAlpha(0);
        warmUp(0.125f);
    }
    SceneObject* obj;
    UiGroup* group;
    FadeAnimation* fade;
};

// Sixteen steps of 0.0625 cover the range from 0 to 1. The alpha is at 1 from step 16 to 18 and
// falls at step 19; likewise it reaches 0 at step 34 and leaves it at step 37.
TEST_F(Fade, RisesHoldsFallsHoldsAndRisesAgain) {
    struct Point {
        int step;  // 1 is the first step, inside the call
        float alpha;
    };
    // A hold lasts until more than 0.25 s were spent at the limit: three frames.
    const Point points[] = {{1, 0.0625f}, {8, 0.5f},  {16, 1},  {17, 1},  {18, 1},      {19, 0.9375f},
                            {26, 0.5f},   {34, 0},    {35, 0},  {36, 0},  {37, 0.0625f}, {52, 1}};
    fade->fadeInAndOut();
    int step = 1;
    for (const Point& p : points) {
        // Steps in the table must ascend, since just the difference is run. The first difference
        // is 0 and reads the alpha set inside the call.
        frames(p.step - step, 0.125f);
        step = p.step;
        EXPECT_EQ(alpha(*obj), p.alpha) << "step " << p.step;
    }
}

TEST_F(Fade, DelayZeroTurnsOnTheFirstFrameAtALimit) {
    fade->delay = 0;
    fade->fadeInAndOut();
    frames(15, 0.125f);
    EXPECT_EQ(alpha(*obj), 1.0f);
    frames(1, 0.125f);
    EXPECT_EQ(alpha(*obj), 0.9375f);
}

TEST_F(Fade, StartedAtFullAlphaItFirstHoldsThenFalls) {
    group->setAlpha(1);
    fade->fadeInAndOut();
    frames(2, 0.125f);
    EXPECT_EQ(alpha(*obj), 1.0f);
    frames(1, 0.125f);
    EXPECT_EQ(alpha(*obj), 0.9375f);
}

TEST_F(Fade, StopLeavesTheElementOpaqueAtThePulsesNextStep) {
    fade->fadeInAndOut();
    frames(3, 0.125f);
    EXPECT_EQ(alpha(*obj), 0.25f);
    fade->stopAnimation();
    EXPECT_EQ(alpha(*obj), 0.25f) << "the pulse sees the request at its next step";
    frames(1, 0.125f);
    EXPECT_EQ(alpha(*obj), 1.0f);
    EXPECT_EQ(fade->routineCount(), 0u);
}

TEST_F(Fade, StopWithoutAPulseOnlySetsTheRequestUntilTheNextStart) {
    group->setAlpha(0.5f);
    fade->stopAnimation();
    frames(2, 0.125f);
    EXPECT_EQ(alpha(*obj), 0.5f);
    EXPECT_TRUE(fade->stopRequested());
    fade->fadeInAndOut();
    EXPECT_FALSE(fade->stopRequested());
    EXPECT_EQ(alpha(*obj), 0.5625f);
}

TEST_F(Fade, TwoPulsesRisingTogetherMoveAtTwiceTheRate) {
    fade->fadeInAndOut();
    frames(2, 0.125f);
    EXPECT_EQ(alpha(*obj), 0.1875f);
    // Stop and start in one go: the running pulse never sees the stop, a second joins it.
    fade->stopAnimation();
    // This start clears the request before the running pulse steps again, so both go on: 0.25
    // after the new pulse's first step, then 0.375 when each adds 0.0625 in one frame.
    fade->fadeInAndOut();
    EXPECT_EQ(alpha(*obj), 0.25f);
    frames(1, 0.125f);
    EXPECT_EQ(alpha(*obj), 0.375f);
    EXPECT_EQ(fade->routineCount(), 2u);
    fade->stopAnimation();
    frames(1, 0.125f);
    EXPECT_EQ(alpha(*obj), 1.0f);
    EXPECT_EQ(fade->routineCount(), 0u) << "one stop ends both";
}

TEST_F(Fade, ARisingAndAFallingPulseHoldTheAlphaBetweenTheLimits) {
    group->setAlpha(1);
    fade->fadeInAndOut();  // holds at 1 for three steps, then falls
    frames(4, 0.125f);
    EXPECT_EQ(alpha(*obj), 0.875f);
    fade->fadeInAndOut();  // rises
    EXPECT_EQ(alpha(*obj), 0.9375f);
    // In each frame one pulse takes 0.0625 and the other gives it back, so the alpha ends the
    // frame unchanged.
    frames(40, 0.125f);
    EXPECT_EQ(alpha(*obj), 0.9375f);
    fade->stopAnimation();
    frames(1, 0.125f);
    EXPECT_EQ(alpha(*obj), 1.0f);
}

TEST_F(Fade, DeactivationEndsThePulseWithoutMakingTheElementOpaque) {
    fade->fadeInAndOut();
    frames(3, 0.125f);
    obj->setActive(false);
    obj->setActive(true);
    frames(3, 0.125f);
    EXPECT_EQ(alpha(*obj), 0.25f);
    EXPECT_EQ(fade->routineCount(), 0u);
}

TEST_F(Fade, AutoStartBeginsAPulseBeforeTheFirstFrame) {
    SceneObject& other = element("auto");
    auto& g = other.addComponent<UiGroup>();
    auto& f = other.addComponent<FadeAnimation>();
    f.speed = 0.5f;
    f.autoStart = true;
    f.stopAnimation();  // cleared by the automatic start
    activate(other);
    g.setAlpha(0);
    EXPECT_EQ(g.alpha(), 0.0f) << "nothing before the first frame";
    frames(1, 0.125f);
    EXPECT_EQ(g.alpha(), 0.0625f);
    frames(1, 0.125f);
    EXPECT_EQ(g.alpha(), 0.125f);
}

TEST_F(Fade, AnElementWithoutAUiGroupIsRefused) {
    SceneObject& bare = element("bare");
    auto& f = bare.addComponent<FadeAnimation>();
    activate(bare);
    f.stopAnimation();
    // The group is looked for before the request is cleared, so a refused start keeps the earlier
    // stop request.
    EXPECT_THROW(f.fadeInAndOut(), std::logic_error);
    EXPECT_TRUE(f.stopRequested()) << "refused before anything changed";
    EXPECT_EQ(f.routineCount(), 0u);
}

}  // namespace
}  // namespace pagepop::app::test

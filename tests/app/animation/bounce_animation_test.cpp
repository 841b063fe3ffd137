/*
 * Drives a BounceAnimation on one element frame by frame and compares the scales it writes with
 * exact or computed values. The fixture attaches the component while the element is inactive and
 * then activates it; a typical test sets the normal scale, runs a warm-up frame and starts a
 * bounce. The warm-up has to come before the start, because a bounce takes its first step inside
 * the call with the previous frame's delta time. With overshoot a bounce has two phases, the
 * second at twice the speed of the first.
 */
#include <vector>

#include "AnimationTest.hpp"

namespace pagepop::app::test {

using namespace pagepop::engine;
namespace {

class Bounce : public AnimationTest {
protected:
    Bounce() {
        obj = &element("panel");
        bounce = &obj->addComponent<BounceAnimation>();
        activate(*obj);
    }
    Vec2 scaleXY() const { return {scale(*obj).x, scale(*obj).y}; }
    // Scales after the call and after each frame until the bounce ends.
    template <class Start>
    std::vector<Vec2> trace(Start start, float dt) {
        // The first entry is taken before a frame runs, so it holds the start scale plus the step
        // made inside the call. The cap of 200 frames ends the loop if a bounce never finishes.
        std::vector<Vec2> seen;
        start();
        seen.push_back(scaleXY());
        for (int i = 0; i < 200 && bounce->isPlaying(); ++i) {
            engine.runFrame(dt);
            seen.push_back(scaleXY());
        }
        return seen;
    }
    SceneObject* obj;
    BounceAnimation* bounce;
};

// One row of the table: the two flags passed to the call and the path expected from them. `turn`
// is compared only when `overshoot` is set, so the rows without overshoot leave it empty.
struct BounceCase {
    const char* name;
    bool in;
    bool membesar;
    bool isBouncing;
    Vec2 start;      // scale right after the call
    bool overshoot;  // passes through `turn`
    Vec2 turn;       // phase-1 target
    Vec2 end;
    bool activeAfter;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BounceCase; failures then show the row's name instead of raw bytes.
void PrintTo(const BounceCase& c, std::ostream* os) { *os << c.name; }

// Normal scale (1, 2), so that an exchange of x and y would show.
const BounceCase kBounceCases[] = {
    {"in_grow_bouncing", true, true, true, {0, 0}, true, {2, 4}, {1, 2}, true},
    {"in_shrink_bouncing", true, false, true, {2, 4}, true, {0.5f, 1}, {1, 2}, true},
    {"out_swell_bouncing", false, true, true, {1, 2}, true, {0.5f, 1}, {2, 4}, false},
    {"out_shrink_bouncing", false, false, true, {1, 2}, true, {2, 4}, {0, 0}, false},
    {"in_grow", true, true, false, {0, 0}, false, {}, {1, 2}, true},
    {"in_shrink", true, false, false, {2, 4}, false, {}, {1, 2}, true},
    {"out_swell", false, true, false, {1, 2}, false, {}, {2, 4}, false},
    {"out_shrink", false, false, false, {1, 2}, false, {}, {0, 0}, false},
};

class BounceTable : public Bounce, public ::testing::WithParamInterface<BounceCase> {};

TEST_P(BounceTable, StartsTurnsAndEndsAsTheCombinationSays) {
    const BounceCase& c = GetParam();
    bounce->speed = 10;  // 0.5 per frame of 0.05 s in phase 1, 1.0 in phase 2
    bounce->setDefaultScale({1, 2});
    obj->transform().setLocalScale({1, 2, 1});
    // A delta of zero makes the step inside the call cover no distance, so the first recorded
    // scale is exactly the starting one.
    warmUp(0.0f);
    const auto seen = trace([&] { c.in ? bounce->bounceIn(c.membesar, c.isBouncing) : bounce->bounceOut(c.membesar, c.isBouncing); }, 0.05f);
    EXPECT_EQ(seen.front().x, c.start.x);
    EXPECT_EQ(seen.front().y, c.start.y);
    bool turned = false;
    for (Vec2 v : seen) {
        // Exact equality works because a step that would pass the target lands on it. For
        // in_grow_bouncing the path (0, 0) to (2, 4) is about 4.47 long, so the ninth step of 0.5
        // ends on (2, 4).
        if (c.overshoot && v.x == c.turn.x && v.y == c.turn.y) turned = true;
        if (!c.overshoot) {
            // Without the bounce every scale lies between the start and the end.
            EXPECT_GE(v.x, std::min(c.start.x, c.end.x));
            EXPECT_LE(v.x, std::max(c.start.x, c.end.x));
        }
    }
    EXPECT_EQ(turned, c.overshoot);
    EXPECT_FALSE(bounce->isPlaying());
    EXPECT_EQ(seen.back().x, c.end.x);
    EXPECT_EQ(seen.back().y, c.end.y);
    EXPECT_EQ(scale(*obj).z, 0.0f) << "every write has depth 0";
    EXPECT_EQ(obj->activeSelf(), c.activeAfter);
}

INSTANTIATE_TEST_SUITE_P(Combinations, BounceTable, ::testing::ValuesIn(kBounceCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Normal scale (1, 1), speed 15, frames of 0.01 s: phase 1 covers 2.83 at 0.15 per frame
// (19 steps, about 0.19 s), phase 2 covers 1.41 at 0.3 per frame (5 steps, about 0.05 s).
TEST_F(Bounce, WorkedExampleAtSpeed15) {
    bounce->speed = 15;
    bounce->setDefaultScale({1, 1});
    warmUp(0.0f);
    bounce->bounceIn(true, true);
    EXPECT_EQ(scaleXY().x, 0.0f);
    frames(18, 0.01f);
    // 18 steps cover 2.7 along the diagonal, which is about 1.909 on each axis, still short of 2.
    EXPECT_NEAR(scaleXY().x, 18 * 0.15f / std::sqrt(2.0f), 1e-4);
    frames(1, 0.01f);
    EXPECT_EQ(scaleXY().x, 2.0f) << "the 19th step lands on the overshoot";
    EXPECT_EQ(scaleXY().y, 2.0f);
    frames(1, 0.01f);  // arrival seen, phase 2 steps in the same frame
    EXPECT_NEAR(scaleXY().x, 2.0f - 0.3f / std::sqrt(2.0f), 1e-4);
    // Four steps of phase 2 have now covered 1.2 of the 1.41, so the bounce has not arrived yet.
    frames(3, 0.01f);
    EXPECT_TRUE(bounce->isPlaying());
    frames(1, 0.01f);
    EXPECT_EQ(scaleXY().x, 1.0f) << "the 5th step of phase 2 lands on the normal scale";
    EXPECT_TRUE(bounce->isPlaying()) << "arrival is only seen in the next frame";
    frames(1, 0.01f);
    EXPECT_FALSE(bounce->isPlaying());
}

TEST_F(Bounce, UnsetNormalScaleFinishesInTheFirstStep) {
    obj->transform().setLocalScale({3, 3, 3});
    warmUp(0.1f);
    bounce->bounceIn(true, true);
    // No normal scale was set, and it counts as zero here: start, overshoot and end coincide, so
    // the bounce is over within the call and no frame is needed.
    EXPECT_FALSE(bounce->isPlaying());
    EXPECT_EQ(scale(*obj).x, 0.0f);
    EXPECT_EQ(scale(*obj).y, 0.0f);
    EXPECT_EQ(scale(*obj).z, 0.0f);
}

TEST_F(Bounce, BounceOutMidBounceInStartsFromTheHalfWayScale) {
    bounce->speed = 5;
    bounce->setDefaultScale({1, 1});
    warmUp(0.0f);
    bounce->bounceIn(true, false);  // (0, 0) to (1, 1) at 10 per second
    frames(1, 0.05f);
    EXPECT_NEAR(scaleXY().x, 0.5f / std::sqrt(2.0f), 1e-6);
    // The step inside this call uses the 0.05 s of the last frame, so the distance along the
    // diagonal grows from 0.5 to 1.0 at once.
    bounce->bounceOut(true, false);  // toward (2, 2) at 10 per second, 0.5 a frame
    EXPECT_NEAR(scaleXY().x, 1.0f / std::sqrt(2.0f), 1e-6) << "from the half-way scale, not the normal one";
    frames(1, 0.05f);
    EXPECT_NEAR(scaleXY().x, 1.5f / std::sqrt(2.0f), 1e-6);
    // The second call replaces the running bounce; two routines would both write the scale.
    EXPECT_EQ(bounce->routineCount(), 1u);
}

TEST_F(Bounce, BounceOutWithBounceOnANormalElementGrowsThenShrinksAway) {
    bounce->speed = 10;
    bounce->setDefaultScale({1, 1});
    obj->transform().setLocalScale({1, 1, 1});
    warmUp(0.0f);
    float largest = 0;
    bounce->bounceOut(false, true);
    while (bounce->isPlaying()) {
        engine.runFrame(0.05f);
        largest = std::max(largest, scaleXY().x);
    }
    EXPECT_EQ(largest, 2.0f);
    EXPECT_EQ(scaleXY().x, 0.0f);
    EXPECT_FALSE(obj->activeSelf());
}

TEST_F(Bounce, StopRestoresTheNormalScaleWithDepthZeroAndLeavesActivityAlone) {
    bounce->setDefaultScale({1.5f, 0.5f});
    obj->transform().setLocalScale({1, 1, 1});
    warmUp(0.05f);
    bounce->bounceOut(true, true);
    frames(2, 0.05f);
    bounce->stopAnimation();
    EXPECT_FALSE(bounce->isPlaying());
    EXPECT_EQ(scale(*obj).x, 1.5f);
    EXPECT_EQ(scale(*obj).y, 0.5f);
    EXPECT_EQ(scale(*obj).z, 0.0f);
    EXPECT_TRUE(obj->activeSelf());
    // Further frames show that no routine is left that would go on scaling or deactivate the
    // element.
    frames(5, 0.05f);
    EXPECT_EQ(scale(*obj).x, 1.5f);
}

TEST_F(Bounce, DeactivationMidBounceEndsItAndLeavesPlayingSet) {
    bounce->setDefaultScale({1, 1});
    warmUp(0.05f);
    bounce->bounceIn(true, true);
    frames(2, 0.05f);
    const Vec2 at = scaleXY();
    // Deactivating drops the routine without the clean-up that stopAnimation does, so the scale
    // stays where it was and isPlaying keeps reporting true until another bounce completes.
    obj->setActive(false);
    obj->setActive(true);
    frames(3, 0.05f);
    EXPECT_TRUE(bounce->isPlaying());
    EXPECT_EQ(scaleXY().x, at.x);
    bounce->bounceIn(true, false);  // a new bounce runs normally
    framesUntil([&] { return !bounce->isPlaying(); }, 0.05f, 100);
    EXPECT_EQ(scaleXY().x, 1.0f);
}

}  // namespace
}  // namespace pagepop::app::test

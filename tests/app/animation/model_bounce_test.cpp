/*
 * Runs ModelBounce in a bare engine and checks the share of the rest scale it gives a node from
 * frame to frame. Showing the node starts the growth, from nothing past the full size and back to
 * it; hiding the node ends the growth and restores the rest scale. The fixture hides the node and
 * runs one frame first, so each test starts the bounce itself with a known frame time.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/animation/ModelBounce.hpp"
#include "engine/core/Engine.hpp"
#include "engine/core/SceneObject.hpp"

namespace pagepop::app::test {
namespace {

using namespace pagepop::engine;

class ModelBounceTest : public ::testing::Test {
protected:
    // A hidden model node of scale (2, 3, 4) with the bounce on it.
    ModelBounceTest() : node(engine.createObject("House")) {
        node.transform().setLocalScale({2, 3, 4});
        bounce = &node.addComponent<ModelBounce>();
        bounce->speed = 4.0f;
        bounce->overshoot = 1.25f;
        node.setActive(false);
        engine.runFrame(0.02f);
    }
    // Must stay declared before node: members are initialised in declaration order, and node is
    // created by this engine.
    Engine engine;
    SceneObject& node;
    ModelBounce* bounce = nullptr;
};

TEST_F(ModelBounceTest, GrowsFromNothingPastItsSizeAndSettlesKeepingItsProportions) {
    EXPECT_EQ(node.transform().localScale(), (Vec3{2, 3, 4})) << "hidden whole";
    node.setActive(true);
    // The first step runs at once, with the last frame's delta time.
    EXPECT_FLOAT_EQ(bounce->share(), 4.0f * 0.02f) << "appears from nothing";
    float peak = 0;
    int frames = 0;
    while (bounce->isPlaying() && frames < 200) {
        engine.runFrame(0.02f);
        const Vec3 s = node.transform().localScale();
        EXPECT_NEAR(s.y / 3.0f, s.x / 2.0f, 1e-5f);
        EXPECT_NEAR(s.z / 4.0f, s.x / 2.0f, 1e-5f) << "depth scales too";
        peak = std::max(peak, bounce->share());
        ++frames;
    }
    // Steps of 0.08 would put the sixteenth at 1.28, so a peak of 1.25 shows that the growth is
    // cut off at the overshoot.
    EXPECT_FLOAT_EQ(peak, 1.25f) << "overshoots to the set share";
    // 1.25 at 4/s, then 0.25 at 8/s: about 0.31 s + 0.03 s, and a frame to confirm each phase.
    EXPECT_GE(frames, 17);
    EXPECT_LE(frames, 20);
    EXPECT_EQ(node.transform().localScale(), (Vec3{2, 3, 4}));
}

TEST_F(ModelBounceTest, HiddenHalfWayItIsWholeAgainAndGrowsAnewWhenShown) {
    node.setActive(true);
    engine.runFrame(0.02f);
    engine.runFrame(0.02f);
    ASSERT_TRUE(bounce->isPlaying());
    node.setActive(false);
    EXPECT_FALSE(bounce->isPlaying());
    EXPECT_EQ(node.transform().localScale(), (Vec3{2, 3, 4}));
    node.setActive(true);
    EXPECT_FLOAT_EQ(bounce->share(), 4.0f * 0.02f) << "grows anew";
    EXPECT_FLOAT_EQ(node.transform().localScale().x, 2.0f * 0.08f) << "from the first rest scale, not the half-way one";
    for (int i = 0; i < 100 && bounce->isPlaying(); ++i) engine.runFrame(0.02f);
    EXPECT_EQ(node.transform().localScale(), (Vec3{2, 3, 4}));
}

TEST_F(ModelBounceTest, WaitsItsDelayAtNothing) {
    bounce->delay = 0.1f;
    node.setActive(true);
    // Four frames make 0.08 s, inside the delay of 0.1 s; four more make 0.16 s, well past it. The
    // exact frame of the first growth is left open.
    for (int i = 0; i < 4; ++i) {
        engine.runFrame(0.02f);
        EXPECT_EQ(bounce->share(), 0.0f) << "frame " << i;
    }
    for (int i = 0; i < 4; ++i) engine.runFrame(0.02f);
    EXPECT_GT(bounce->share(), 0.0f);
}

// An overshoot under 1 counts as 1: the model still grows to its full size, and the thirteenth
// step, which would reach 1.04, is cut to 1.
TEST_F(ModelBounceTest, NoOvershootBelowOne) {
    bounce->overshoot = 0.5f;
    node.setActive(true);
    float peak = 0;
    for (int i = 0; i < 100 && bounce->isPlaying(); ++i) {
        engine.runFrame(0.02f);
        peak = std::max(peak, bounce->share());
    }
    EXPECT_FLOAT_EQ(peak, 1.0f);
}

}  // namespace
}  // namespace pagepop::app::test

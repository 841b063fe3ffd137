/*
 * Holds the vector, stepping, angle and bounds math to values worked out by hand, largely as
 * tables of cases run through one loop. The kind of comparison matters: the == of Vec2 forgives
 * tiny gaps, so tests that need a bit-exact result compare the single floats instead.
 */
#include <gtest/gtest.h>

#include "engine/math/Bounds.hpp"
#include "engine/math/Scalar.hpp"
#include "engine/math/Vec2.hpp"
#include "engine/math/Vec3.hpp"

using pagepop::engine::Bounds;
using pagepop::engine::Vec2;
using pagepop::engine::Vec3;

// The squared gap must be strictly below 1e-10, about 1e-5 in distance. The loop also swaps the
// operands and checks that != is the opposite.
TEST(Vec2, EqualityUsesSquaredDistanceBelow1e10) {
    struct Case { Vec2 a, b; bool equal; };
    const Case cases[] = {
        {{1, 1}, {1, 1}, true},
        {{1, 1}, {1.000001f, 1}, true},        // squared gap 1e-12
        {{100, -3}, {100, -3.000005f}, true},  // squared gap ~2.4e-11
        {{1, 1}, {1.0001f, 1}, false},         // squared gap 1e-8
        {{0, 0}, {0.00002f, 0}, false},        // squared gap 4e-10
        {{0, 0}, {1e-5f, 0}, false},           // squared gap exactly the bound: not below it
        {{0, 0}, {0.99e-5f, 0}, true},
        {{0, 0}, {0, -1}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.a.x << "," << c.a.y << " vs " << c.b.x << "," << c.b.y;
        EXPECT_EQ(c.b == c.a, c.equal);
        EXPECT_EQ(c.a != c.b, !c.equal);
    }
}

TEST(Vec2, BasicsAgainstHandValues) {
    EXPECT_FLOAT_EQ(Vec2::distance({1, 2}, {4, 6}), 5.0f);
    EXPECT_FLOAT_EQ(Vec2::dot({1, 2}, {3, -4}), -5.0f);
    EXPECT_FLOAT_EQ(Vec2::cross({1, 0}, {0, 1}), 1.0f);
    const Vec2 n = Vec2{3, 4}.normalized();
    EXPECT_FLOAT_EQ(n.x, 0.6f);
    EXPECT_FLOAT_EQ(n.y, 0.8f);
    // A zero vector has no length to divide by and must come back as zero; a NaN would compare
    // unequal and fail.
    EXPECT_EQ(Vec2{}.normalized(), Vec2{});
    EXPECT_EQ(Vec2::lerp({0, 0}, {10, 20}, 0.25f), (Vec2{2.5f, 5}));
    EXPECT_EQ(Vec2::lerp({0, 0}, {10, 20}, 2.0f), (Vec2{10, 20}));  // clamped
    EXPECT_EQ(Vec2::lerpUnclamped({0, 0}, {10, 20}, 2.0f), (Vec2{20, 40}));
}

// A step covers reach / distance of the way: (3, 4) is 5 away, so reach 1 gives a fifth, (0.6,
// 0.8). Larger reaches stop at the target.
TEST(StepToward, Vec2MovesByReachAndLandsExactly) {
    struct Case { Vec2 from, to; float reach; Vec2 expected; };
    const Case cases[] = {
        {{0, 0}, {3, 4}, 1.0f, {0.6f, 0.8f}},
        {{0, 0}, {3, 4}, 5.0f, {3, 4}},
        {{0, 0}, {3, 4}, 50.0f, {3, 4}},
        {{0, 0}, {3, 4}, 0.0f, {0, 0}},
        {{0, 0}, {3, 4}, -1.0f, {0, 0}},  // a negative reach never moves away
        {{2, 2}, {2, 2}, 0.0f, {2, 2}},
    };
    for (const auto& c : cases) {
        const Vec2 r = pagepop::engine::stepToward(c.from, c.to, c.reach);
        EXPECT_NEAR(r.x, c.expected.x, 1e-6f) << "reach " << c.reach;
        EXPECT_NEAR(r.y, c.expected.y, 1e-6f) << "reach " << c.reach;
    }
}

TEST(StepToward, RepeatedStepsEndBitExactOnTarget) {
    const Vec2 target{0.1f, 1.0f / 3.0f};
    Vec2 v{-7.3f, 12.9f};
    int steps = 0;
    // Compares floats because the == of Vec2 would stop within about 1e-5 of the target. The start
    // is some 14.6 away, so steps of 0.37 need about 40 rounds; the cap ends a walk that does not
    // land.
    while ((v.x != target.x || v.y != target.y) && steps < 1000) {
        v = pagepop::engine::stepToward(v, target, 0.37f);
        ++steps;
    }
    EXPECT_LT(steps, 1000);
    EXPECT_EQ(v.x, target.x);
    EXPECT_EQ(v.y, target.y);

    const Vec3 t3{0.3f, -0.7f, 1e-3f};
    Vec3 w{5, 5, 5};
    for (int i = 0; i < 100; ++i) w = pagepop::engine::stepToward(w, t3, 0.5f);
    EXPECT_EQ(w.x, t3.x);
    EXPECT_EQ(w.y, t3.y);
    EXPECT_EQ(w.z, t3.z);
}

TEST(StepToward, Scalar) {
    struct Case { float from, to, reach, expected; };
    // Compared exactly: 0.1 to 0.3 by 0.2 must return the target itself, not a rounded sum beside
    // it.
    const Case cases[] = {
        {0, 1, 0.3f, 0.3f}, {0, -1, 0.3f, -0.3f}, {0.9f, 1, 0.3f, 1}, {0.1f, 0.3f, 0.2f, 0.3f},
        {0, 1, 0, 0},       {0, 1, -1, 0},        {5, 5, 0, 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pagepop::engine::stepToward(c.from, c.to, c.reach), c.expected) << c.from << "->" << c.to << " by " << c.reach;
}

TEST(Vec3, CrossFollowsLeftHandedAxes) {
    EXPECT_EQ(Vec3::cross(Vec3::right(), Vec3::up()), Vec3::forward());
    EXPECT_EQ(Vec3::cross(Vec3::up(), Vec3::forward()), Vec3::right());
    EXPECT_EQ(Vec3::cross(Vec3::forward(), Vec3::right()), Vec3::up());
    EXPECT_FLOAT_EQ(Vec3::distance({1, 2, 3}, {3, 5, 9}), 7.0f);
    EXPECT_FLOAT_EQ((Vec3{0, 3, 4}.normalized().z), 0.8f);
    EXPECT_NEAR(Vec3::angle({1, 0, 0}, {1, 1, 0}), 45.0f, 1e-4f);
    EXPECT_NEAR(Vec3::angle({1, 0, 0}, {-1, 1e-4f, 0}), 180.0f, 1e-2f);
}

TEST(Scalar, WrapDegreesIntoHalfOpenRange) {
    struct Case { float in, out; };
    // -90 becomes 270, and 725 drops two turns to 5. For -1e-6, adding 360 in float rounds to 360,
    // which the range excludes, so the result has to be 0.
    const Case cases[] = {{0, 0}, {-0.0f, 0}, {360, 0}, {-90, 270}, {725, 5}, {-720, 0}, {359.5f, 359.5f}, {-1e-6f, 0}};
    for (const auto& c : cases) {
        const float w = pagepop::engine::wrapDegrees(c.in);
        EXPECT_GE(w, 0.0f) << c.in;
        EXPECT_LT(w, 360.0f) << c.in;
        EXPECT_NEAR(w, c.out, 1e-4f) << c.in;
    }
}

TEST(Bounds, EncapsulateAndContain) {
    // Starts as a single point that counts as content: y then takes in 1, 2 and 0, giving 0 to 2,
    // centre 1 and extent 1.
    Bounds b{{1, 1, 1}, {0, 0, 0}};
    b.encapsulate({-1, 2, 0});
    b.encapsulate({3, 0, 1});
    EXPECT_EQ(b.min(), (Vec3{-1, 0, 0}));
    EXPECT_EQ(b.max(), (Vec3{3, 2, 1}));
    EXPECT_EQ(b.center, (Vec3{1, 1, 0.5f}));
    EXPECT_EQ(b.extents(), (Vec3{2, 1, 0.5f}));
    EXPECT_TRUE(b.contains({3, 2, 1}));
    EXPECT_FALSE(b.contains({3.01f, 2, 1}));
}

/*
 * Checks rotations by what they do to known directions and by angles worked out by hand. Euler
 * angles are in degrees and turn about z, then x, then y, with +z forward and +y up. Different
 * angles, and a quaternion and its negative, can describe the same rotation, so many checks
 * compare rotated vectors or the angle between two rotations instead of raw numbers.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "engine/math/Quat.hpp"

using pagepop::engine::Quat;
using pagepop::engine::Vec3;

namespace {

// Smallest difference between two angles in degrees.
float angleGap(float a, float b) {
    // 359.9 and 0.1 differ by 359.8, which is over 180, so the gap is 360 - 359.8 = 0.2. Without
    // this, a reading just below 360 would fail against an expected 0.
    float d = std::fmod(std::fabs(a - b), 360.0f);
    return d > 180.0f ? 360.0f - d : d;
}

void expectNear(Vec3 a, Vec3 b, float tol = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

}  // namespace

TEST(QuatEuler, AppliesZThenXThenY) {
    struct Case { Vec3 euler, in, out; };
    const Case cases[] = {
        {{0, 90, 0}, Vec3::forward(), Vec3::right()},
        {{90, 0, 0}, Vec3::forward(), Vec3::down()},
        {{0, 0, 90}, Vec3::right(), Vec3::up()},
        {{0, 90, 90}, Vec3::right(), Vec3::up()},       // y first would give back
        {{90, 0, 90}, Vec3::right(), Vec3::forward()},  // x first would give up
        {{90, 90, 0}, Vec3::right(), Vec3::back()},
        {{0, 180, 0}, {1, 2, 3}, {-1, 2, -3}},
        {{30, 0, 0}, Vec3::forward(), {0, -0.5f, 0.8660254f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.euler.x << "," << c.euler.y << "," << c.euler.z);
        // With {0, 90, 90}, z first takes right to up, and the turn about y leaves up where it is.
        expectNear(Quat::fromEuler(c.euler).rotate(c.in), c.out);
    }
}

TEST(QuatEuler, ReadsBackHandComputedAngles) {
    struct Case { Vec3 in, out; };
    const Case cases[] = {
        {{30, 45, 60}, {30, 45, 60}},
        {{350, 10, 200}, {350, 10, 200}},
        {{0, 0, 0}, {0, 0, 0}},
        {{280, 120, 300}, {280, 120, 300}},
        {{-30, 400, -90}, {330, 40, 270}},   // wrapped into [0, 360)
        {{120, 0, 0}, {60, 180, 180}},       // x past 90 reads back the other way round
        {{90, 30, 20}, {90, 10, 0}},         // gimbal lock: y takes y - z
        {{270, 50, 10}, {270, 60, 0}},       // and at 270 y + z
        {{90, 0, 0}, {90, 0, 0}},
        {{0, 359.9f, 0}, {0, 359.9f, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.in.x << "," << c.in.y << "," << c.in.z);
        const Vec3 e = Quat::fromEuler(c.in).toEuler();
        for (float v : {e.x, e.y, e.z}) {
            EXPECT_GE(v, 0.0f);
            // 360 itself is excluded. Adding 360 to a tiny negative angle can round to exactly 360
            // in a float, so wrapping has to take care of that case.
            EXPECT_LT(v, 360.0f);
        }
        EXPECT_LT(angleGap(e.x, c.out.x), 2e-3f) << e.x;
        EXPECT_LT(angleGap(e.y, c.out.y), 2e-3f) << e.y;
        EXPECT_LT(angleGap(e.z, c.out.z), 2e-3f) << e.z;
    }
}

TEST(QuatEuler, ReadBackRebuildsTheSameRotationOnAGrid) {
    // The grid includes x at 90 and 270, where y and z turn about the same axis and the angles
    // can't be told apart. The rotations are compared because the angles read back may differ from
    // those put in. The steps are exact in a float, so x does reach 360.
    for (float x = -180; x <= 360; x += 45)
        for (float y = -90; y <= 360; y += 67.5f)
            for (float z = 0; z <= 360; z += 90 + 7.5f) {
                const Quat q = Quat::fromEuler({x, y, z});
                const Quat back = Quat::fromEuler(q.toEuler());
                EXPECT_LT(Quat::angle(q, back), 0.02f) << x << "," << y << "," << z;
            }
}

TEST(QuatLook, LocalZAlongForwardAndYTowardUp) {
    struct Case { Vec3 forward, up, expectedUp; };
    const float h = std::sqrt(0.5f);
    const Case cases[] = {
        {Vec3::forward(), Vec3::up(), Vec3::up()},
        {Vec3::right(), Vec3::up(), Vec3::up()},
        {{0, 1, 1}, Vec3::up(), {0, h, -h}},          // up made perpendicular
        {{0, 0, 5}, {1, 1, 0}, {h, h, 0}},            // lengths don't matter
        {Vec3::down(), Vec3::forward(), Vec3::forward()},
    };
    for (const auto& c : cases) {
        const Quat q = Quat::lookRotation(c.forward, c.up);
        expectNear(q.rotate(Vec3::forward()), c.forward.normalized());
        expectNear(q.rotate(Vec3::up()), c.expectedUp);
        // Right has to be up cross forward; a dot product of 1 means the two directions agree.
        EXPECT_NEAR(Vec3::dot(q.rotate(Vec3::right()), Vec3::cross(c.expectedUp, c.forward.normalized())), 1.0f, 1e-5f);
    }
    const Vec3 e = Quat::lookRotation(Vec3::right()).toEuler();
    EXPECT_NEAR(e.y, 90.0f, 1e-3f);
    // A positive turn about x tips forward down, so looking 45 degrees up reads back as 360 - 45 =
    // 315.
    EXPECT_NEAR(angleGap(Quat::lookRotation({0, 1, 1}).toEuler().x, 315.0f), 0.0f, 1e-3f);
}

TEST(QuatLook, DegenerateInputsStayFinite) {
    // With forward along up there is no sideways direction to derive. The roll is then arbitrary,
    // so only forward is checked.
    const Quat straightUp = Quat::lookRotation(Vec3::up(), Vec3::up());
    expectNear(straightUp.rotate(Vec3::forward()), Vec3::up());
    const Quat none = Quat::lookRotation(Vec3::zero());
    EXPECT_EQ(none, Quat::identity());
    // Opposite directions have a zero cross product, which gives no axis; any axis perpendicular
    // to them will do.
    const Quat backward = Quat::fromToRotation(Vec3::forward(), Vec3::back());
    expectNear(backward.rotate(Vec3::forward()), Vec3::back());
}

TEST(QuatRotateTowards, StepsByMaxDegreesAndLandsExactly) {
    const Quat from = Quat::identity();
    const Quat to = Quat::fromEuler({0, 90, 0});
    const Quat step = Quat::rotateTowards(from, to, 30.0f);
    EXPECT_NEAR(Quat::angle(from, step), 30.0f, 1e-3f);
    EXPECT_NEAR(Quat::angle(step, to), 60.0f, 1e-3f);
    EXPECT_TRUE(step == Quat::fromEuler({0, 30, 0}));

    Quat q = from;
    int steps = 0;
    // Comparing the components exactly shows that the last step returns the target itself and
    // doesn't just come close. The limit of 100 keeps a failure from looping forever.
    while ((q.x != to.x || q.y != to.y || q.z != to.z || q.w != to.w) && steps < 100) {
        q = Quat::rotateTowards(q, to, 7.0f);
        ++steps;
    }
    EXPECT_EQ(steps, 13);  // 12 steps of 7 degrees leave 6, the 13th lands
    EXPECT_EQ(q.y, to.y);
    EXPECT_EQ(q.w, to.w);

    // A step larger than the remaining angle must not overshoot. Zero and negative steps stay put,
    // so a negative one doesn't turn away from the target.
    const Quat far = Quat::rotateTowards(from, to, 1000.0f);
    EXPECT_EQ(far.y, to.y);
    EXPECT_EQ(far.w, to.w);
    EXPECT_TRUE(Quat::rotateTowards(from, to, 0.0f) == from);
    EXPECT_TRUE(Quat::rotateTowards(from, to, -5.0f) == from);
}

TEST(QuatRotateTowards, TakesTheShortArc) {
    const Quat from = Quat::fromEuler({0, 10, 0});
    const Quat to = Quat::fromEuler({0, 350, 0});
    const Quat step = Quat::rotateTowards(from, to, 5.0f);
    // From 10 to 350 is 20 degrees through 0 and 340 the other way, so a step of 5 lands on 5 and
    // not on 15.
    EXPECT_NEAR(step.toEuler().y, 5.0f, 1e-3f);
}

TEST(Quat, AngleSlerpInverseAndOwnSpace) {
    EXPECT_NEAR(Quat::angle(Quat::identity(), Quat::fromEuler({0, 0, 170})), 170.0f, 1e-3f);
    // A turn of 190 degrees is one of 170 the other way; the angle between two rotations is at
    // most 180.
    EXPECT_NEAR(Quat::angle(Quat::identity(), Quat::fromEuler({0, 0, 190})), 170.0f, 1e-3f);
    // The zero is exact. An arccosine of a float just below 1 would already give some hundredths
    // of a degree for equal rotations.
    EXPECT_EQ(Quat::angle(Quat::fromEuler({10, 20, 30}), Quat::fromEuler({10, 20, 30})), 0.0f);

    EXPECT_TRUE(Quat::slerp(Quat::identity(), Quat::fromEuler({0, 90, 0}), 0.5f) == Quat::fromEuler({0, 45, 0}));
    // Values of t above 1 are clamped, so 3 gives the end and doesn't turn on past it.
    EXPECT_TRUE(Quat::slerp(Quat::identity(), Quat::fromEuler({0, 90, 0}), 3.0f) == Quat::fromEuler({0, 90, 0}));

    const Quat q = Quat::fromEuler({20, 40, 60});
    EXPECT_TRUE(q * q.inverse() == Quat::identity());
    // Doubling every component makes the squared length 4. Flipping the signs of x, y and z is
    // then not enough for an inverse; the length has to be divided out too.
    const Quat scaled{q.x * 2, q.y * 2, q.z * 2, q.w * 2};
    expectNear((scaled * scaled.inverse()).rotate({1, 2, 3}), {1, 2, 3});
    expectNear(q.inverse().rotate(q.rotate({1, 2, 3})), {1, 2, 3});

    // Facing right, a turn about the own x axis tips the nose down; about world x it doesn't.
    const Quat facingRight = Quat::fromEuler({0, 90, 0});
    // The own x axis of something facing right points back, so the turn moves its nose. The
    // world's x axis is the very direction it faces, and turning about that only rolls it.
    expectNear(facingRight.rotatedLocal(Vec3::right(), 90).rotate(Vec3::forward()), Vec3::down());
    expectNear(facingRight.rotatedWorld(Vec3::right(), 90).rotate(Vec3::forward()), Vec3::right());

    // The axis needn't have length 1, and a zero axis, which has no direction, gives no rotation.
    expectNear(Quat::angleAxis(90, {0, 0, 2}).rotate(Vec3::right()), Vec3::up());
    EXPECT_TRUE(Quat::angleAxis(45, Vec3::zero()) == Quat::identity());
}

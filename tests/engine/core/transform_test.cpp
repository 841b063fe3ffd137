/*
 * Pins the transform arithmetic with a parent that is moved, turned and scaled, so that a mistake
 * in any of the three, or in their order, changes the numbers. A local point is scaled, then
 * rotated, then moved by the parent; world setters and the inverse functions undo those steps in
 * reverse. The child starts without a parent, and tests that need the hierarchy attach it
 * themselves. Angles are read back in [0, 360).
 */
#include <gtest/gtest.h>

#include "engine/core/Engine.hpp"

namespace pagepop::engine {
namespace {

void expectNear(Vec3 a, Vec3 b, float tol = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

class Transforms : public ::testing::Test {
protected:
    Engine engine;
    SceneObject& parent = engine.createObject("parent");
    SceneObject& child = engine.createObject("child");
    void SetUp() override {
        parent.transform().setLocalPosition({10, 0, 0});
        parent.transform().setLocalEulerAngles({0, 90, 0});  // +z turns onto +x
        parent.transform().setLocalScale({2, 2, 2});
        child.transform().setLocalPosition({0, 1, 0});
    }
};

TEST_F(Transforms, ParentingKeepsTheWorldPoseOrTheLocalValues) {
    child.transform().setLocalEulerAngles({0, 30, 0});
    child.setParent(&parent, /*keepWorldPose=*/true);
    expectNear(child.transform().position(), {0, 1, 0});
    expectNear(child.transform().eulerAngles(), {0, 30, 0});
    expectNear(child.transform().lossyScale(), {1, 1, 1});
    // The parent's scale of 2 has to be cancelled, so 1 / 2 = 0.5.
    expectNear(child.transform().localScale(), {0.5f, 0.5f, 0.5f});
    expectNear(child.transform().localPosition(), {0, 0.5f, -5});  // -10 in x, turned back by 90, halved
    expectNear(child.transform().localEulerAngles(), {0, 300, 0});  // 30 - 90, read in [0, 360)

    // Detaching with the pose kept turns the world values back into local ones.
    child.setParent(nullptr, true);
    expectNear(child.transform().position(), {0, 1, 0});
    expectNear(child.transform().localScale(), {1, 1, 1});

    child.setParent(&parent, /*keepWorldPose=*/false);
    expectNear(child.transform().localPosition(), {0, 1, 0});
    // The local {0, 1, 0} doubles to {0, 2, 0}, the turn about y leaves it alone, and the parent's
    // x of 10 is added. The yaws add up likewise: 90 + 30 = 120.
    expectNear(child.transform().position(), {10, 2, 0});
    expectNear(child.transform().eulerAngles(), {0, 120, 0});
    expectNear(child.transform().lossyScale(), {2, 2, 2});
}

TEST_F(Transforms, WorldSettersGoThroughTheParent) {
    child.setParent(&parent, false);
    // The offset from the parent is {0, 0, -4}. The parent's +x points along world -z, so this is
    // 4 along local x, halved by the scale to 2.
    child.transform().setPosition({10, 0, -4});
    expectNear(child.transform().localPosition(), {2, 0, 0});
    expectNear(child.transform().position(), {10, 0, -4});
    // A world yaw of 0 under a parent at 90 needs a local yaw of -90, which reads as 270.
    child.transform().setEulerAngles({0, 0, 0});
    expectNear(child.transform().localEulerAngles(), {0, 270, 0});
    expectNear(child.transform().forward(), {0, 0, 1});
}

TEST_F(Transforms, PointsDirectionsAndMatrices) {
    const Transform& t = parent.transform();
    // Points take scale, rotation and position: 1 along z becomes 2 along x, plus 10 gives 12.
    // Directions take the rotation only, and vectors the rotation and scale without the position.
    expectNear(t.transformPoint({0, 0, 1}), {12, 0, 0});
    expectNear(t.transformDirection({0, 0, 1}), {1, 0, 0});
    expectNear(t.transformVector({0, 0, 1}), {2, 0, 0});
    expectNear(t.inverseTransformPoint({12, 0, 0}), {0, 0, 1});
    expectNear(t.inverseTransformDirection({1, 0, 0}), {0, 0, 1});
    const Mat4 roundTrip = t.localToWorldMatrix() * t.worldToLocalMatrix();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(roundTrip.element(r, c), r == c ? 1.0f : 0.0f, 1e-5f);
}

TEST_F(Transforms, EulerAnglesRoundTripIntoZeroTo360) {
    struct Case {
        Vec3 in;
        Vec3 out;
    };
    const Case cases[] = {
        {{10, 20, 30}, {10, 20, 30}},        {{-10, -20, -30}, {350, 340, 330}},
        {{0, 370, 0}, {0, 10, 0}},           {{45, 0, 0}, {45, 0, 0}},
        {{0, 0, 180}, {0, 0, 180}},          {{300, 200, 100}, {300, 200, 100}},
        {{0, -90, 0}, {0, 270, 0}},
    };
    for (const Case& c : cases) {
        child.transform().setLocalEulerAngles(c.in);
        expectNear(child.transform().localEulerAngles(), c.out, 1e-3f);
        // Feeds the angles just read back into the setter; they must describe the same rotation
        // and so come out unchanged.
        child.transform().setLocalEulerAngles(child.transform().localEulerAngles());
        expectNear(child.transform().localEulerAngles(), c.out, 1e-3f);
    }
}

TEST_F(Transforms, RotateInOwnOrWorldSpace) {
    child.transform().setLocalEulerAngles({0, 90, 0});
    child.transform().rotate(Vec3{1, 0, 0}, 90.0f, Space::Self);  // own x is world -z
    expectNear(child.transform().forward(), {0, -1, 0});
    // Starts again from a yaw of 90, since the first rotation changed the orientation.
    child.transform().setLocalEulerAngles({0, 90, 0});
    child.transform().rotate(Vec3{1, 0, 0}, 90.0f, Space::World);
    // Forward already lies along world x, the axis of rotation, so it stays put while up swings
    // from +y to +z.
    expectNear(child.transform().forward(), {1, 0, 0});
    expectNear(child.transform().up(), {0, 0, 1});
    // Own z is now world +x, so the child moves from {0, 1, 0} to {2, 1, 0}.
    child.transform().translate({0, 0, 2}, Space::Self);
    expectNear(child.transform().position(), {2, 1, 0});
}

}  // namespace
}  // namespace pagepop::engine

/*
 * Checks how a camera maps world points to screen pixels and back, which camera counts as the main
 * one, and which settings it refuses. A point goes through the object's transform into view space,
 * then through either a field of view or pinhole intrinsics, and ends in pixels counted from the
 * bottom left with the view depth as z. The results depend on the process-wide screen size, so it
 * has to be set before projecting.
 */
#include <cmath>
#include <stdexcept>

#include <gtest/gtest.h>

#include "engine/core/Engine.hpp"
#include "engine/core/SceneObject.hpp"
#include "engine/render/Camera.hpp"
#include "engine/render/Screen.hpp"

namespace {

using namespace pagepop::engine;

// Screen size is process-wide; each test sets the one it computes against.
class CameraTest : public testing::Test {
protected:
    void SetUp() override { Screen::setSize(200, 100); }
    // Puts the size back to 1280 x 720, so that a test's own screen does not leak into later ones
    // in the same process.
    void TearDown() override { Screen::setSize(1280, 720); }

    // Without arguments the camera sits at the origin and looks along +z. The reference is good
    // until its object is destroyed.
    Camera& camera(Vec3 position = {}, Vec3 euler = {}) {
        SceneObject& o = engine.createObject("Camera");
        o.transform().setPosition(position);
        o.transform().setEulerAngles(euler);
        return o.addComponent<Camera>();
    }

    Engine engine;
};

void expectNear(Vec3 actual, Vec3 expected, float tolerance = 1e-3f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Vertical field of view 90 degrees on a 200 x 100 screen: tan(45) = 1, aspect 2, so a point
// (x, y, z) in view space lands at (100 + 100 x / (2 z), 50 + 50 y / z).
TEST_F(CameraTest, WorldToScreenMatchesHandComputedPerspective) {
    struct Case {
        const char* name;
        Vec3 cameraPos, cameraEuler, point, expected;
    };
    // The moved camera sees (6, 2, 8) - (1, 2, 3) = (5, 0, 5), so x = 100 + 100 * 5 / 10 = 150 and
    // y stays 50. The turned one sees its point 10 ahead, 10 right and 5 up. A point behind the
    // camera is still projected; its negative z tells it apart.
    const Case cases[] = {
        {"on the axis", {}, {}, {0, 0, 10}, {100, 50, 10}},
        {"right and up", {}, {}, {10, 5, 10}, {150, 75, 10}},
        {"left and down", {}, {}, {-4, -2, 4}, {50, 25, 4}},
        {"screen corner", {}, {}, {20, 10, 10}, {200, 100, 10}},
        {"behind the camera", {}, {}, {0, 0, -5}, {100, 50, -5}},
        {"moved camera", {1, 2, 3}, {}, {6, 2, 8}, {150, 50, 5}},
        // Turned 90 degrees about y, the camera looks along +x; its right is -z.
        {"turned camera", {}, {0, 90, 0}, {10, 5, -10}, {150, 75, 10}},
        // Turned -90 about x (pitched up), it looks along +y; its up is -z.
        {"pitched camera", {}, {-90, 0, 0}, {0, 10, -5}, {100, 75, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Camera& cam = camera(c.cameraPos, c.cameraEuler);
        cam.setFieldOfView(90);
        expectNear(cam.worldToScreenPoint(c.point), c.expected);
        // Takes the camera with it, so cam must not be used after this line.
        cam.object().destroyImmediate();
    }
}

// Pinhole fx = fy = 500, principal point (320, 240) on a 640 x 480 picture (y down): the
// point (1, 0.5, 10) lands at picture (370, 215), that is screen (370, 480 - 215) on a
// screen of the picture's size, and scales with the screen when the picture is stretched.
TEST_F(CameraTest, WorldToScreenMatchesPinholeIntrinsics) {
    struct Case {
        const char* name;
        int screenW, screenH;
        Projection::Intrinsics k;
        Vec3 point, expected;
    };
    // In the off-centre case picture x = 300 - 600 / 20 = 270 and picture y = 200 + 400 / 20 =
    // 220, counted from the top, so screen y = 480 - 220 = 260.
    const Case cases[] = {
        {"picture size", 640, 480, {500, 500, 320, 240, 640, 480}, {1, 0.5f, 10}, {370, 265, 10}},
        {"stretched twice", 1280, 960, {500, 500, 320, 240, 640, 480}, {1, 0.5f, 10}, {740, 530, 10}},
        {"off-centre principal point", 640, 480, {600, 400, 300, 200, 640, 480}, {-1, -1, 20}, {270, 260, 20}},
        {"principal point lands", 640, 480, {600, 400, 300, 200, 640, 480}, {0, 0, 3}, {300, 280, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screen::setSize(c.screenW, c.screenH);
        Camera& cam = camera();
        cam.setFieldOfView(10);  // ignored while intrinsics are set
        cam.setIntrinsics(c.k);
        expectNear(cam.worldToScreenPoint(c.point), c.expected, 1e-2f);
        cam.object().destroyImmediate();
    }
}

TEST_F(CameraTest, MirroringFlipsProjectedPointsButNotDepth) {
    struct Case {
        bool horizontal, vertical;
        Vec3 expected;
    };
    const Case cases[] = {
        {false, false, {150, 75, 10}},
        {true, false, {50, 75, 10}},
        {false, true, {150, 25, 10}},
        {true, true, {50, 25, 10}},
    };
    Camera& cam = camera();
    cam.setFieldOfView(90);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.horizontal << c.vertical);
        // One camera serves all the cases, so the call has to replace the earlier flags, not
        // toggle them. Mirroring reflects about the screen centre: x 150 becomes 200 - 150 = 50.
        cam.setProjectionMirror(c.horizontal, c.vertical);
        expectNear(cam.worldToScreenPoint({10, 5, 10}), c.expected);
    }
    cam.setMirror(true, false);
    EXPECT_TRUE(cam.backgroundMirrorHorizontal());
    EXPECT_FALSE(cam.backgroundMirrorVertical());
    EXPECT_TRUE(cam.mirrorHorizontal());
}

TEST_F(CameraTest, ScreenPointToRayGoesBackThroughTheProjectedPoint) {
    Camera& cam = camera({1, -2, 0.5f}, {15, 30, 5});
    for (const Vec3 world : {Vec3{0, 0, 8}, Vec3{3, 1, 4}, Vec3{-2, -3, 12}}) {
        const Vec3 s = cam.worldToScreenPoint(world);
        const Ray ray = cam.screenPointToRay({s.x, s.y});
        EXPECT_NEAR(ray.direction.length(), 1.0f, 1e-4f);
        const Vec3 toPoint = world - ray.origin;
        // The dot product is a distance along the ray only because the direction has length 1. A
        // positive value rules out a ray pointing backwards, and the point at that distance must
        // be the world point again.
        const float along = Vec3::dot(toPoint, ray.direction);
        EXPECT_GT(along, 0);
        EXPECT_NEAR(Vec3::distance(ray.pointAt(along), world), 0.0f, 1e-3f);
    }
}

TEST_F(CameraTest, MainIsTheFirstEnabledCameraOnAnActiveObject) {
    EXPECT_EQ(Camera::main(), nullptr);
    Camera& first = camera();
    Camera& second = camera();
    EXPECT_EQ(Camera::main(), &first);
    EXPECT_EQ(Camera::main(engine), &first);
    first.setEnabled(false);
    EXPECT_EQ(Camera::main(), &second);
    // Enabled again, so that in the next check only the inactive object can rule the first camera
    // out. It stays inactive to the end, which is why destroying the second leaves no main camera.
    first.setEnabled(true);
    first.object().setActive(false);
    EXPECT_EQ(Camera::main(), &second);
    second.object().destroyImmediate();
    EXPECT_EQ(Camera::main(), nullptr);
}

// The field of view must lie strictly between 0 and 180, the near plane above 0 and below the far
// one. A refused call must leave the camera unchanged: still 60 degrees and no intrinsics.
TEST_F(CameraTest, RefusesImpossibleSettings) {
    Camera& cam = camera();
    EXPECT_THROW(cam.setFieldOfView(0), std::invalid_argument);
    EXPECT_THROW(cam.setFieldOfView(180), std::invalid_argument);
    EXPECT_THROW(cam.setClipPlanes(0, 10), std::invalid_argument);
    EXPECT_THROW(cam.setClipPlanes(5, 5), std::invalid_argument);
    EXPECT_THROW(cam.setIntrinsics({0, 500, 320, 240, 640, 480}), std::invalid_argument);
    EXPECT_THROW(cam.setIntrinsics({500, 500, 320, 240, 640, 0}), std::invalid_argument);
    EXPECT_FLOAT_EQ(cam.fieldOfView(), 60.0f);
    EXPECT_FALSE(cam.intrinsics().has_value());
}

}  // namespace

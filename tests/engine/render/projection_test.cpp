/*
 * Checks the camera maths by projecting known points and comparing them with pixels worked out by
 * hand. A projection is built from a field of view or from pinhole intrinsics, optionally
 * mirrored, and then combined with a view matrix in worldToScreen, whose x and y count from the
 * bottom left and whose z is the depth along the camera's forward axis. Screen rays are tested by
 * going the other way, from a projected point back to the world. The last test covers parameters
 * for which no projection exists.
 */
#include <cmath>
#include <stdexcept>

#include <gtest/gtest.h>

#include "engine/render/Projection.hpp"

using pagepop::engine::Mat4;
using pagepop::engine::Projection;
using pagepop::engine::Quat;
using pagepop::engine::Vec2;
using pagepop::engine::Vec3;

namespace {

// The default tolerance suits pixel values in the hundreds, where float rounding is already far
// above 1e-6. Depth, which stays small, is checked more tightly where it matters.
void expectNear(Vec3 a, Vec3 b, float tol = 1e-3f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

}  // namespace

TEST(Projection, FieldOfViewAgainstHandValues) {
    struct Case { Mat4 proj; Vec2 screen; Vec3 point, expected; };
    const Case cases[] = {
        // 90 degrees vertical on 1600x900: half-height tan = 1, half-width tan = 16/9.
        {Projection::fromVerticalFov(90, 16.0f / 9.0f, 0.1f, 100), {1600, 900}, {0, 0, 5}, {800, 450, 5}},
        {Projection::fromVerticalFov(90, 16.0f / 9.0f, 0.1f, 100), {1600, 900}, {0, 5, 5}, {800, 900, 5}},
        {Projection::fromVerticalFov(90, 16.0f / 9.0f, 0.1f, 100), {1600, 900}, {1, 1, 2}, {1025, 675, 2}},
        // 90 degrees horizontal on 800x400: half-width tan = 1, half-height tan = 0.5.
        {Projection::fromHorizontalFov(90, 2, 0.1f, 100), {800, 400}, {5, 0, 5}, {800, 200, 5}},
        {Projection::fromHorizontalFov(90, 2, 0.1f, 100), {800, 400}, {0, -2.5f, 5}, {400, 0, 5}},
        {Projection::fromHorizontalFov(90, 2, 0.1f, 100), {800, 400}, {-1, 0.25f, 1}, {0, 300, 1}},
    };
    // The third row, traced: at depth 2 the half-height is 2 and the half-width 32/9, so (1, 1)
    // lies 0.28125 and 0.5 of the way out from the centre. That gives 800 * 1.28125 = 1025 and 450
    // * 1.5 = 675.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.point.x << "," << c.point.y << "," << c.point.z);
        expectNear(Projection::worldToScreen(Mat4::identity(), c.proj, c.screen, c.point), c.expected);
    }
}

TEST(Projection, IntrinsicsLandOnThePinholePixel) {
    // fx 500, fy 400, principal point (330, 250) on a 640x480 picture.
    const Projection::Intrinsics k{500, 400, 330, 250, 640, 480};
    const Mat4 p = Projection::fromIntrinsics(k, 0.05f, 50);
    struct Case { Vec3 point; Vec2 pixel; };  // pixel: picture coordinates, y down
    const Case cases[] = {
        {{0, 0, 5}, {330, 250}},
        {{0.2f, 0.3f, 2}, {380, 190}},     // u = 500 * 0.1 + 330, v = 250 - 400 * 0.15
        {{-1, -1, 4}, {205, 350}},         // u = 330 - 125, v = 250 + 100
    };
    for (const auto& c : cases) {
        // The screen has the size of the picture here, so the results compare with picture pixels
        // without scaling.
        const Vec3 s = Projection::worldToScreen(Mat4::identity(), p, {640, 480}, c.point);
        EXPECT_NEAR(s.x, c.pixel.x, 1e-3f);
        EXPECT_NEAR(s.y, 480 - c.pixel.y, 1e-3f);  // screen counts from the bottom
        EXPECT_NEAR(s.z, c.point.z, 1e-6f);
        // On a screen twice the picture size, everything doubles.
        const Vec3 big = Projection::worldToScreen(Mat4::identity(), p, {1280, 960}, c.point);
        // The tolerance doubles together with the coordinates.
        EXPECT_NEAR(big.x, 2 * c.pixel.x, 2e-3f);
        EXPECT_NEAR(big.y, 2 * (480 - c.pixel.y), 2e-3f);
    }
    // Depth still runs near..far -> -1..1.
    EXPECT_NEAR(p.transformPoint({0, 0, 0.05f}).z, -1.0f, 1e-4f);
    // Near and far planes must stay at -1 and 1 even with an off-centre principal point, which may
    // shift x and y only.
    EXPECT_NEAR(p.transformPoint({0, 0, 50}).z, 1.0f, 1e-4f);
}

TEST(Projection, CameraPoseAndBehindTheCamera) {
    // Camera at x = 10 turned to look along +x; its right is then -z.
    const Mat4 view = Projection::viewMatrix({10, 0, 0}, Quat::fromEuler({0, 90, 0}));
    const Mat4 proj = Projection::fromVerticalFov(90, 1, 0.1f, 100);
    const Vec2 screen{100, 100};
    expectNear(Projection::worldToScreen(view, proj, screen, {15, 0, 0}), {50, 50, 5});
    // One unit along -z is one unit to the right. At depth 5 with a 90 degree view the half-width
    // is 5, so x = 50 + 50 * 1/5 = 60.
    expectNear(Projection::worldToScreen(view, proj, screen, {15, 0, -1}), {60, 50, 5});
    expectNear(Projection::worldToScreen(view, proj, screen, {15, 2.5f, 0}), {50, 75, 5});
    // A point behind the camera keeps its negative depth, which lets a caller tell it from one in
    // front.
    EXPECT_NEAR(Projection::worldToScreen(view, proj, screen, {7, 0, 0}).z, -3.0f, 1e-5f);
    // Depth is along the forward axis, not the straight-line distance.
    EXPECT_NEAR(Projection::worldToScreen(view, proj, screen, {14, 3, 3}).z, 4.0f, 1e-5f);
    // This point has depth 0, where the perspective division would divide by zero. No particular
    // pixel is expected, only finite numbers.
    const Vec3 onPlane = Projection::worldToScreen(view, proj, screen, {10, 1, 0});
    EXPECT_TRUE(std::isfinite(onPlane.x) && std::isfinite(onPlane.y));
}

TEST(Projection, MirroringAndScreenRays) {
    const Mat4 proj = Projection::fromVerticalFov(60, 1.5f, 0.1f, 100);
    const Vec2 screen{300, 200};
    const Vec3 point{1, 0.5f, 4};
    const Vec3 s = Projection::worldToScreen(Mat4::identity(), proj, screen, point);
    const Vec3 h = Projection::worldToScreen(Mat4::identity(), Projection::mirrored(proj, true, false), screen, point);
    const Vec3 v = Projection::worldToScreen(Mat4::identity(), Projection::mirrored(proj, false, true), screen, point);
    // Mirroring reflects about the screen centre, so x becomes width minus x, while the other axis
    // and the depth stay as they were.
    expectNear(h, {300 - s.x, s.y, s.z});
    expectNear(v, {s.x, 200 - s.y, s.z});

    const Mat4 view = Projection::viewMatrix({1, 2, -3}, Quat::fromEuler({10, 20, 0}));
    const Vec3 target{2, 2.5f, 4};
    const Vec3 onScreen = Projection::worldToScreen(view, proj, screen, target);
    const auto ray = Projection::screenPointToRay(view, proj, screen, {onScreen.x, onScreen.y});
    EXPECT_NEAR(ray.direction.length(), 1.0f, 1e-5f);
    const Vec3 toTarget = target - ray.origin;
    // With a unit direction, the length of the cross product is the distance of the target from
    // the ray's line.
    EXPECT_LT(Vec3::cross(ray.direction, toTarget).length(), 1e-3f);  // the ray passes through it
    // The cross product is also near zero for a ray pointing directly away, so the sign of the dot
    // product has to settle the direction.
    EXPECT_GT(Vec3::dot(ray.direction, toTarget), 0.0f);
}

// The rows take one bad value each: an angle at either end of the open range 0..180, a zero
// aspect, a near plane at 0, near equal to far, a zero focal length and a zero picture height.
TEST(Projection, RejectsImpossibleCameras) {
    EXPECT_THROW((void)Projection::fromVerticalFov(0, 1, 0.1f, 10), std::invalid_argument);
    EXPECT_THROW((void)Projection::fromVerticalFov(180, 1, 0.1f, 10), std::invalid_argument);
    EXPECT_THROW((void)Projection::fromHorizontalFov(60, 0, 0.1f, 10), std::invalid_argument);
    EXPECT_THROW((void)Projection::fromVerticalFov(60, 1, 0, 10), std::invalid_argument);
    EXPECT_THROW((void)Projection::fromVerticalFov(60, 1, 5, 5), std::invalid_argument);
    EXPECT_THROW((void)Projection::fromIntrinsics({0, 400, 320, 240, 640, 480}, 0.1f, 10), std::invalid_argument);
    EXPECT_THROW((void)Projection::fromIntrinsics({400, 400, 320, 240, 640, 0}, 0.1f, 10), std::invalid_argument);
}

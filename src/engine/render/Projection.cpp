/*
 * Builds camera projection and view matrices and converts between world points and screen pixels.
 * The projection builders check their input, then produce matrices that share one depth range of
 * -1 to 1; mirrored and turned change such a result on its screen side. worldToScreen and
 * screenPointToRay run the same chain in opposite directions, so both need the same view,
 * projection and screen size to agree.
 */
#include "engine/render/Projection.hpp"

#include <cmath>
#include <stdexcept>
#include <string>

#include "engine/math/Scalar.hpp"

namespace pagepop::engine {
namespace {

void checkDepth(float near, float far) {
    // Written as negated comparisons so that NaN, for which each comparison is false, is refused
    // too.
    if (!(near > 0.0f) || !(far > near))
        throw std::invalid_argument("projection needs 0 < near < far, got near " + std::to_string(near) + ", far " +
                                    std::to_string(far));
}

void checkFov(float degrees, float aspect) {
    if (!(degrees > 0.0f && degrees < 180.0f))
        throw std::invalid_argument("field of view must lie in (0, 180) degrees, got " + std::to_string(degrees));
    if (!(aspect > 0.0f)) throw std::invalid_argument("aspect must be positive, got " + std::to_string(aspect));
}

// Rows 2 and 3 shared by every projection here: clip w = view z, depth near..far -> -1..1.
void setDepthRows(Mat4& m, float near, float far) {
    m.element(2, 0) = 0;
    m.element(2, 1) = 0;
    // With near 1 and far 3 this row is 2z - 3: z = 1 gives -1 / 1 = -1, and z = 3 gives 3 / 3 =
    // 1.
    m.element(2, 2) = (far + near) / (far - near);
    m.element(2, 3) = -2.0f * far * near / (far - near);
    m.element(3, 0) = 0;
    m.element(3, 1) = 0;
    m.element(3, 2) = 1;
    m.element(3, 3) = 0;
}

}  // namespace

Mat4 Projection::fromVerticalFov(float degrees, float aspect, float near, float far) {
    checkFov(degrees, aspect);
    checkDepth(near, far);
    return Mat4::perspective(degrees, aspect, near, far);
}

Mat4 Projection::fromHorizontalFov(float degrees, float aspect, float near, float far) {
    checkFov(degrees, aspect);
    checkDepth(near, far);
    // Converts to the vertical angle through the half-angle tangent: 90 degrees at aspect 2 gives
    // tan 45 / 2 = 0.5, about 53.1 degrees.
    const double halfTan = std::tan(static_cast<double>(degrees) * kDegToRad * 0.5) / aspect;
    return Mat4::perspective(static_cast<float>(2.0 * std::atan(halfTan) * kRadToDeg), aspect, near, far);
}

Mat4 Projection::fromIntrinsics(const Intrinsics& k, float near, float far) {
    if (!(k.fx > 0.0f) || !(k.fy > 0.0f) || k.width <= 0 || k.height <= 0)
        throw std::invalid_argument("camera intrinsics need positive focal lengths and picture size");
    checkDepth(near, far);
    const float w = static_cast<float>(k.width), h = static_cast<float>(k.height);
    // Screen x = fx X/Z + cx and screen y = h - (cy - fy Y/Z), both over the picture size.
    Mat4 m;
    m.element(0, 0) = 2.0f * k.fx / w;
    m.element(0, 1) = 0;
    // Zero for a centred principal point. Since this column is multiplied by view z, the shift
    // survives the division by w.
    m.element(0, 2) = 2.0f * k.cx / w - 1.0f;
    m.element(0, 3) = 0;
    m.element(1, 0) = 0;
    m.element(1, 1) = 2.0f * k.fy / h;
    // The sign is opposite to the x row because cy counts downwards while clip y points up.
    m.element(1, 2) = 1.0f - 2.0f * k.cy / h;
    m.element(1, 3) = 0;
    setDepthRows(m, near, far);
    return m;
}

Mat4 Projection::mirrored(const Mat4& projection, bool horizontal, bool vertical) {
    // Multiplying on the left flips clip x and y after projecting; depth and w stay as they were.
    return Mat4::scale({horizontal ? -1.0f : 1.0f, vertical ? -1.0f : 1.0f, 1.0f}) * projection;
}

Projection::ViewTurn Projection::ViewTurn::rotation(float radians) {
    const float c = std::cos(radians), s = std::sin(radians);
    // A quarter turn gives (0, -1, 1, 0), which takes the offset (10, 0) to (0, 10).
    return {c, -s, s, c};
}

Mat4 Projection::turned(const Mat4& projection, const ViewTurn& turn, Vec2 screenSize) {
    if (turn.isIdentity()) return projection;
    // In normalised device coordinates the screen's sides differ: carry the pixel aspect through.
    const float toX = screenSize.y / screenSize.x, toY = screenSize.x / screenSize.y;
    // On a 200x100 screen, a quarter turn takes x = 1, 100 pixels right, to y = 1 * 2 = 2, which
    // is again 100 pixels.
    Mat4 m = Mat4::identity();
    m.element(0, 0) = turn.xx;
    m.element(0, 1) = turn.xy * toX;
    m.element(1, 0) = turn.yx * toY;
    m.element(1, 1) = turn.yy;
    return m * projection;
}

Mat4 Projection::viewMatrix(Vec3 position, Quat rotation) {
    // The inverse of the camera's pose: the position is removed first, then the rotation undone.
    return Mat4::rotation(rotation.normalized().inverse()) * Mat4::translation(-position);
}

Vec3 Projection::worldToScreen(const Mat4& view, const Mat4& projection, Vec2 screenSize, Vec3 point) {
    const Vec3 v = view.transformPoint(point);
    const Vec4 clip = projection * Vec4{v, 1.0f};
    // On the camera plane a point has no screen position; keep the numbers finite.
    const float w = std::fabs(clip.w) < 1e-20f ? (clip.w < 0.0f ? -1e-20f : 1e-20f) : clip.w;
    // Clip -1..1 maps to 0..size, while z is taken from view space, before projection.
    return {(clip.x / w + 1.0f) * 0.5f * screenSize.x, (clip.y / w + 1.0f) * 0.5f * screenSize.y, v.z};
}

Ray Projection::screenPointToRay(const Mat4& view, const Mat4& projection, Vec2 screenSize, Vec2 screenPoint) {
    const Mat4 toWorld = (projection * view).inverse();
    const float nx = screenPoint.x / screenSize.x * 2.0f - 1.0f;
    const float ny = screenPoint.y / screenSize.y * 2.0f - 1.0f;
    // Depths -1 and 1 are the near and far planes; the line between their world points is the ray.
    const Vec3 nearPoint = toWorld.transformPoint({nx, ny, -1.0f});
    const Vec3 farPoint = toWorld.transformPoint({nx, ny, 1.0f});
    return Ray{nearPoint, (farPoint - nearPoint).normalized()};
}

}  // namespace pagepop::engine

#pragma once
#include "engine/math/Mat4.hpp"
#include "engine/math/Quat.hpp"
#include "engine/math/Ray.hpp"
#include "engine/math/Vec2.hpp"
#include "engine/math/Vec3.hpp"

namespace pagepop::engine {

// Pinhole camera maths. View space is the camera's own frame: x right, y up, z forward
// (left-handed, like the world). Screen positions are pixels from the bottom-left corner.
class Projection {
public:
    // A pinhole camera as calibrated on its picture: focal lengths and principal point in
    // pixels, picture origin at the top-left corner with y down. (A calibration that counts
    // from the centre of the top-left pixel, as OpenCV does, has cx and cy 0.5 smaller.)
    struct Intrinsics {
        float fx = 0, fy = 0, cx = 0, cy = 0;
        int width = 0, height = 0;
    };

    // Throw std::invalid_argument unless 0 < fov < 180, aspect > 0 and 0 < near < far.
    // `aspect` is width / height.
    [[nodiscard]] static Mat4 fromVerticalFov(float degrees, float aspect, float near, float far);
    [[nodiscard]] static Mat4 fromHorizontalFov(float degrees, float aspect, float near, float far);
    // A point lands on the pixel the pinhole model puts it on, with the picture stretched
    // over the whole screen: picture (u, v) shows at screen (u, height - v) scaled by
    // screen size / picture size. Throws std::invalid_argument for non-positive focal
    // lengths or picture size, or a bad near/far.
    [[nodiscard]] static Mat4 fromIntrinsics(const Intrinsics& k, float near, float far);
    // The same projection mirrored left-right and/or up-down on the screen. Mirroring turns
    // clockwise triangles anticlockwise on screen; a culling renderer flips its front face.
    [[nodiscard]] static Mat4 mirrored(const Mat4& projection, bool horizontal, bool vertical);

    // A linear map of the shown picture about the screen's centre: an offset (x, y) in pixels
    // from the centre goes to (xx x + xy y, yx x + yy y). Mirrors are (-1, 0, 0, 1) and
    // (1, 0, 0, -1); both together are the half turn (-1, 0, 0, -1).
    struct ViewTurn {
        float xx = 1, xy = 0, yx = 0, yy = 1;
        [[nodiscard]] static ViewTurn rotation(float radians);  // anticlockwise on the screen
        [[nodiscard]] static ViewTurn scaling(float x, float y) { return {x, 0, 0, y}; }
        [[nodiscard]] bool isIdentity() const { return xx == 1 && xy == 0 && yx == 0 && yy == 1; }
        [[nodiscard]] ViewTurn operator*(const ViewTurn& o) const {
            return {xx * o.xx + xy * o.yx, xx * o.xy + xy * o.yy, yx * o.xx + yy * o.yx, yx * o.xy + yy * o.yy};
        }
        [[nodiscard]] Vec2 apply(Vec2 offset) const { return {xx * offset.x + xy * offset.y, yx * offset.x + yy * offset.y}; }
        bool operator==(const ViewTurn&) const = default;
    };
    // The projection whose screen picture is turned by `turn` about the centre of a screen
    // of `screenSize` pixels.
    [[nodiscard]] static Mat4 turned(const Mat4& projection, const ViewTurn& turn, Vec2 screenSize);

    // World-to-view matrix of a camera at `position` turned by `rotation` (scale ignored).
    [[nodiscard]] static Mat4 viewMatrix(Vec3 position, Quat rotation);
    // (x, y) in pixels from the bottom-left of a screen of `screenSize`; z is the distance
    // in front of the camera along its forward axis (negative behind it).
    [[nodiscard]] static Vec3 worldToScreen(const Mat4& view, const Mat4& projection, Vec2 screenSize, Vec3 point);
    // The ray from the camera through a screen position (pixels from the bottom-left),
    // starting on the near plane.
    [[nodiscard]] static Ray screenPointToRay(const Mat4& view, const Mat4& projection, Vec2 screenSize, Vec2 screenPoint);
};

}  // namespace pagepop::engine

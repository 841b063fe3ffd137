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

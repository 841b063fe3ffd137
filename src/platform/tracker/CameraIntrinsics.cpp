/*
 * Builds pinhole intrinsics from a field of view or from four comma-separated numbers, and derives
 * the camera matrix, the field of view and a rescaled camera from them. Focal lengths and
 * principal point are in pixels of a picture of the stored size. That is why scaled changes them
 * together with width and height.
 */
#include "platform/tracker/CameraIntrinsics.hpp"

#include <charconv>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace pagepop::platform {

CameraIntrinsics CameraIntrinsics::fromHorizontalFov(double hfovDeg, int width, int height) {
    CameraIntrinsics k;
    k.width = width;
    k.height = height;
    // Half the width over the tangent of half the angle; dividing by 360 halves the angle and
    // turns it into radians at once. A width of 640 at 90 degrees gives 320 / tan(45 degrees) =
    // 320.
    k.fx = k.fy = (width / 2.0) / std::tan(hfovDeg * std::numbers::pi / 360.0);
    k.cx = (width - 1) / 2.0;
    k.cy = (height - 1) / 2.0;
    return k;
}

std::optional<CameraIntrinsics> CameraIntrinsics::parse(std::string_view text, int width, int height) {
    std::vector<double> values;
    size_t pos = 0;
    // With <=, a trailing comma still yields an empty last item, which stod rejects, so "1,2,3,4,"
    // gives nullopt.
    while (pos <= text.size()) {
        size_t comma = text.find(',', pos);
        if (comma == std::string_view::npos) comma = text.size();
        std::string item(text.substr(pos, comma - pos));
        try {
            size_t used = 0;
            values.push_back(std::stod(item, &used));
            // stod stops at the first character it cannot use, so this refuses items such as
            // "500px".
            if (used != item.size()) return std::nullopt;
        } catch (const std::exception&) {
            return std::nullopt;
        }
        pos = comma + 1;
    }
    // The negated comparisons also turn away NaN, which stod accepts as a number.
    if (values.size() != 4 || !(values[0] > 0) || !(values[1] > 0)) return std::nullopt;
    CameraIntrinsics k{values[0], values[1], values[2], values[3], width, height};
    return k;
}

cv::Matx33d CameraIntrinsics::matrix() const { return {fx, 0, cx, 0, fy, cy, 0, 0, 1}; }

double CameraIntrinsics::horizontalFovDeg() const {
    return 2.0 * std::atan((width / 2.0) / fx) * 180.0 / std::numbers::pi;
}

CameraIntrinsics CameraIntrinsics::scaled(double factor) const {
    CameraIntrinsics k = *this;
    k.fx *= factor;
    k.fy *= factor;
    // Pixel centres move: a centre at c maps to (c + 0.5) * factor - 0.5.
    k.cx = (cx + 0.5) * factor - 0.5;
    k.cy = (cy + 0.5) * factor - 0.5;
    k.width = static_cast<int>(std::lround(width * factor));
    k.height = static_cast<int>(std::lround(height * factor));
    return k;
}

}  // namespace pagepop::platform

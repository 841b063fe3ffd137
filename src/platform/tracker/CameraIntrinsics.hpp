#pragma once
#include <opencv2/core.hpp>

#include <optional>
#include <string_view>

namespace pagepop::platform {

// Pinhole intrinsics of a picture. Picture coordinates follow OpenCV: origin at the top-left,
// y down, pixel centres at whole numbers (the picture spans -0.5 .. width-0.5).
struct CameraIntrinsics {
    double fx = 0, fy = 0;  // focal lengths in pixels
    double cx = 0, cy = 0;  // principal point
    int width = 0, height = 0;

    // Square pixels, principal point at the picture centre, `hfovDeg` across the full width.
    [[nodiscard]] static CameraIntrinsics fromHorizontalFov(double hfovDeg, int width, int height);
    // "fx,fy,cx,cy"; nullopt when it does not hold four positive-focal numbers.
    [[nodiscard]] static std::optional<CameraIntrinsics> parse(std::string_view text, int width, int height);

    [[nodiscard]] cv::Matx33d matrix() const;
    [[nodiscard]] double horizontalFovDeg() const;
    [[nodiscard]] bool valid() const { return fx > 0 && fy > 0 && width > 0 && height > 0; }
    // The same camera after the picture is resized by `factor` (factor 2 doubles the size).
    [[nodiscard]] CameraIntrinsics scaled(double factor) const;
};

}  // namespace pagepop::platform

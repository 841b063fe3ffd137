#pragma once
#include <opencv2/core.hpp>

#include <array>

namespace pagepop::platform {

// Small helpers on plane-to-picture homographies.
class Homography {
public:
    [[nodiscard]] static cv::Point2d apply(const cv::Matx33d& H, cv::Point2d p);
    [[nodiscard]] static std::array<cv::Point2d, 4> apply(const cv::Matx33d& H, const std::array<cv::Point2d, 4>& pts);
    // Picture px per plane px (square root of the Jacobian's determinant) at `p`.
    [[nodiscard]] static double scaleAt(const cv::Matx33d& H, cv::Point2d p);
    // The homography keeps the quad `corners` (plane px) in front, convex, in its orientation,
    // and at least `minArea` picture px large.
    [[nodiscard]] static bool plausible(const cv::Matx33d& H, const std::array<cv::Point2d, 4>& corners, double minArea);
    // Maps a homography between full-size pictures to the same one between pictures scaled by `f`.
    [[nodiscard]] static cv::Matx33d pictureScale(double f);
};

}  // namespace pagepop::platform

#pragma once
#include "platform/tracker/CameraIntrinsics.hpp"

#include <opencv2/core.hpp>

namespace pagepop::platform {

// Whole-step digital zoom: the centre 1/zoom of the picture, in whole pixels, scaled back up
// to the full picture size. The camera's focal lengths grow by the same factor, so what the
// zoomed picture shows and what the zoomed intrinsics project agree to the pixel.
class DigitalZoom {
public:
    // The centred crop of a `size` picture at `zoom` (values below 1 count as 1).
    [[nodiscard]] static cv::Rect crop(cv::Size size, int zoom);
    // The zoomed picture, the size of `picture`; at zoom 1 `out` shares `picture`'s pixels.
    static void apply(const cv::Mat& picture, int zoom, cv::Mat& out);
    // The intrinsics of the zoomed picture.
    [[nodiscard]] static CameraIntrinsics intrinsics(const CameraIntrinsics& k, int zoom);
    // Where a point of the picture (pixel centres at whole numbers) lies in the zoomed picture.
    [[nodiscard]] static cv::Point2d toZoomed(cv::Point2d p, cv::Size size, int zoom);
};

}  // namespace pagepop::platform

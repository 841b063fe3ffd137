#pragma once
#include <array>
#include <memory>

#include <opencv2/core.hpp>

#include "app/colouring/PageCapture.hpp"
#include "engine/render/Texture.hpp"

namespace pagepop::app {

// How close a captured colouring comes to the page as coloured, and the capture an ideal
// tracker would make: the same straightening applied to the camera picture as the screen
// shows it, with nothing drawn over it, at the page's true corners.
class CaptureFidelity {
public:
    struct Score {
        double psnr = 0;  // dB, peak 255, over all channels
        double ssim = 0;  // mean over the channels of the Gaussian-window (11, 1.5) SSIM
        double deltaE = 0;  // mean CIEDE2000 colour difference over the pixels
    };

    // Both 8-bit, three channels, the same size; throws std::invalid_argument otherwise.
    [[nodiscard]] static Score compare(const cv::Mat& a, const cv::Mat& b);
    [[nodiscard]] static double psnr(const cv::Mat& a, const cv::Mat& b);
    [[nodiscard]] static double ssim(const cv::Mat& a, const cv::Mat& b);
    // Mean CIEDE2000 difference of two BGR pictures (sRGB, D65).
    [[nodiscard]] static double meanDeltaE2000(const cv::Mat& a, const cv::Mat& b);
    // CIEDE2000 of two CIELAB colours (L 0..100).
    [[nodiscard]] static double deltaE2000(const cv::Vec3d& lab1, const cv::Vec3d& lab2);

    // An RGB or RGBA texture as an upright 8-bit BGR picture (row 0 at the top).
    [[nodiscard]] static cv::Mat toBgr(const engine::Texture& texture);

    // What a width x height screen shows of a camera picture (BGR, row 0 at the top)
    // stretched over it and mirrored as asked: RGB, row 0 at the bottom.
    [[nodiscard]] static engine::Texture screenPicture(const cv::Mat& cameraBgr, int width, int height, bool mirrorHorizontal,
                                               bool mirrorVertical);
    // Where points of the camera picture (pixels from its top-left, pixel centres at whole
    // numbers) show on that screen: pixels from the bottom-left, y up.
    [[nodiscard]] static engine::Vec2 screenPoint(cv::Point2d picturePoint, cv::Size picture, int width, int height,
                                          bool mirrorHorizontal, bool mirrorVertical);
    // The page's corners in the camera picture (top-left, top-right, bottom-right,
    // bottom-left) as the screen shows them.
    [[nodiscard]] static ScreenCorners screenCorners(const std::array<cv::Point2d, 4>& pictureCorners, cv::Size picture,
                                                     int width, int height, bool mirrorHorizontal, bool mirrorVertical);

    // The ideal capture: null when the region from the true top-left corner is empty.
    [[nodiscard]] static std::shared_ptr<engine::Texture> oracle(const cv::Mat& cameraBgr,
                                                         const std::array<cv::Point2d, 4>& pictureCorners, int width,
                                                         int height, bool mirrorHorizontal, bool mirrorVertical);
};

}  // namespace pagepop::app

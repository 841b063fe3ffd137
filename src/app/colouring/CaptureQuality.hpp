#pragma once
#include <array>
#include <deque>
#include <filesystem>
#include <memory>

#include <opencv2/core.hpp>

#include "engine/core/Settings.hpp"
#include "engine/math/Vec2.hpp"
#include "engine/render/Texture.hpp"
#include "app/colouring/PageCapture.hpp"

namespace pagepop::app {

// Opt-in improvements of the colouring capture, all off by default so that a capture is the
// plain screen read, warp and nearest-neighbour scaling. Read from the [capture] settings.
struct CaptureQuality {
    enum class Filter {
        Nearest,  // the screen region, scaled by nearest-neighbour sampling
        Area,     // the page at its projected corners on the screen, supersampled and averaged
        Camera,   // the page's footprint in the camera picture, supersampled and averaged
    };
    Filter filter = Filter::Nearest;
    // Seconds the page must stay wholly in view before the capture, which then takes a frame
    // about as sharp as the sharpest of that time, with the page nearly still; 0: the first
    // frame that meets the conditions.
    double sharpestWithin = 0;
    // Paper made white from the print master's blank areas, hue of the crayons kept.
    bool whiteBalance = false;
    // Keep recapturing from the camera picture while the page stays in view and still.
    bool liveTexture = false;
    double liveIntervalSeconds = 0.5;
    // 512 x 512 CV_8UC1, 255 where the print master is blank paper (set per page).
    cv::Mat paperMask;

    [[nodiscard]] bool plain() const {
        return filter == Filter::Nearest && sharpestWithin <= 0 && !whiteBalance && !liveTexture;
    }
    // From "capture.filter" ("nearest", "area", "camera"), "capture.sharpestWithin" (seconds),
    // "capture.whiteBalance", "capture.liveTexture"; std::invalid_argument naming the key,
    // never the value, for a filter it does not know.
    [[nodiscard]] static CaptureQuality fromSettings(const engine::Settings& settings);
    // The blank paper of a print master, as a 512 x 512 mask (empty when the file cannot be read).
    [[nodiscard]] static cv::Mat paperMaskOf(const std::filesystem::path& printMaster);
};

// The page as the camera saw it, for the captures that read the camera picture.
struct PagePicture {
    const cv::Mat* bgr = nullptr;        // the picture the screen shows (CV_8UC3, row 0 at the top)
    std::array<cv::Point2d, 4> corners;  // top-left, top-right, bottom-right, bottom-left, picture pixels
};

// The pieces of the opt-in captures, apart from the scene.
class CaptureQualitySteps {
public:
    // A screen point (pixels from the bottom-left, y up) of a width x height screen that shows
    // `picture` stretched and mirrored as asked, in picture pixels (centres at whole numbers).
    [[nodiscard]] static cv::Point2d picturePoint(engine::Vec2 screen, cv::Size picture, int width, int height,
                                                  bool mirrorHorizontal, bool mirrorVertical);
    // The page of the rendered screen (RGB or RGBA, row 0 at the bottom) straightened as
    // fromPicture does, at the corners as projected rather than the region's whole pixels.
    [[nodiscard]] static std::shared_ptr<engine::Texture> fromScreenArea(const engine::Texture& screen,
                                                                         const ScreenCorners& corners);
    // The page straightened from the camera picture: each colouring pixel averages the 2 x 2
    // samples of a warp at twice the size. RGB, 512 x 512, row 0 at the bottom, applied.
    [[nodiscard]] static std::shared_ptr<engine::Texture> fromPicture(const PagePicture& page);
    // Variance of the Laplacian of the page straightened to 256 x 256 grey: higher is sharper.
    [[nodiscard]] static double sharpness(const PagePicture& page);
    // Scales each channel so the paper (the brightest neutral part of the mask) comes out
    // white. Does nothing without a mask or with too little paper in it.
    static void balanceWhite(engine::Texture& colouring, const cv::Mat& paperMask);
};

// The sharpness gate: fed every frame in which the page meets the capture conditions, it says
// when to capture.
class SharpnessGate {
public:
    explicit SharpnessGate(double windowSeconds) : window_(windowSeconds) {}
    // `sharpness` of this frame, `motionPx` how far the corners moved since the last frame.
    // True when the page has been in view for the window, is nearly still, and this frame is
    // at least 90 % as sharp as the sharpest of the window.
    [[nodiscard]] bool observe(double now, double sharpness, double motionPx);
    void setWindow(double seconds) { window_ = seconds; }
    void reset() {
        seen_.clear();
        start_ = -1;
    }

    static constexpr double kStillPx = 2.0;
    static constexpr double kShareOfBest = 0.9;

private:
    double window_;
    double start_ = -1;  // when the page came wholly into view
    std::deque<std::pair<double, double>> seen_;  // (time, sharpness)
};

}  // namespace pagepop::app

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
        // The page read straight from the camera picture onto the colouring with bicubic or
        // Lanczos (8 x 8) reads: the page covers about as many camera pixels as the colouring
        // has, or fewer, so averaging a supersampled warp only blurs it.
        Cubic,
        Lanczos,
    };
    Filter filter = Filter::Nearest;
    // Unsharp mask (Gaussian, sigma 1 pixel) of the colouring, this strong; 0: none. The
    // camera's optics and the warp's reads both soften the page's lines.
    double sharpen = 0;
    // Seconds the page must stay wholly in view before the capture, which then takes a frame
    // about as sharp as the sharpest of that time, with the page nearly still; 0: the first
    // frame that meets the conditions.
    double sharpestWithin = 0;
    // Paper made white from the print master's blank areas, hue of the crayons kept.
    bool whiteBalance = false;
    // Keep recapturing from the camera picture while the page stays in view and still.
    bool liveTexture = false;
    double liveIntervalSeconds = 0.5;
    // Still frames the live texture averages (a running mean; 1: each refresh is one frame).
    int liveFrames = 8;
    // 512 x 512 CV_8UC1, 255 where the print master is blank paper (set per page).
    cv::Mat paperMask;

    [[nodiscard]] bool plain() const {
        return filter == Filter::Nearest && sharpen <= 0 && sharpestWithin <= 0 && !whiteBalance && !liveTexture;
    }
    // Whether the filter reads the camera picture.
    [[nodiscard]] bool fromCamera() const {
        return filter == Filter::Camera || filter == Filter::Cubic || filter == Filter::Lanczos;
    }
    // From "capture.filter" ("nearest", "area", "camera", "cubic", "lanczos"), "capture.sharpen",
    // "capture.sharpestWithin" (seconds), "capture.whiteBalance", "capture.liveTexture",
    // "capture.liveIntervalSeconds", "capture.liveFrames"; std::invalid_argument naming the
    // key, never the value, for a filter it does not know.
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
    // The page straightened from the camera picture. Camera: each colouring pixel averages the
    // 2 x 2 samples of a warp at twice the size; Cubic, Lanczos: one read of that kind per
    // colouring pixel (any other filter reads as Camera does). RGB, 512 x 512, row 0 at the
    // bottom, applied.
    [[nodiscard]] static std::shared_ptr<engine::Texture> fromPicture(const PagePicture& page,
                                                                      CaptureQuality::Filter filter = CaptureQuality::Filter::Camera);
    // Variance of the Laplacian of the page straightened to 256 x 256 grey: higher is sharper.
    [[nodiscard]] static double sharpness(const PagePicture& page);
    // Scales each channel so the paper (the brightest neutral part of the mask) comes out
    // white. A channel the paper saturates (a warm lamp's red) is scaled instead by what the
    // line edges next to that paper show, which are neutral greys on the print master; its
    // top values then ease up to white so the paper stays white. Does nothing without a mask
    // or with too little paper in it.
    static void balanceWhite(engine::Texture& colouring, const cv::Mat& paperMask);
    // The per-channel gains balanceWhite would divide by (1: as is), for its tests.
    [[nodiscard]] static cv::Vec3d paperGains(const engine::Texture& colouring, const cv::Mat& paperMask);
    // Unsharp mask of an RGB colouring: c + amount * (c - Gaussian(c, sigma 1)). Applied.
    static void sharpen(engine::Texture& colouring, double amount);
};

// The live texture's running mean of the page over still frames: the sensor's noise falls as
// frames add up, and each frame, straightened at its own tracked corners, samples the page at
// slightly different places. Past `depth` frames the mean weighs each new frame 1 / depth, so
// what the child colours meanwhile still comes through.
class PageAccumulator {
public:
    explicit PageAccumulator(int depth = 8) : depth_(depth < 1 ? 1 : depth) {}
    // A colouring of the accumulator's size (the first one sets it; another size starts over).
    void add(const engine::Texture& colouring);
    void reset() { frames_ = 0; }
    [[nodiscard]] int frames() const { return frames_; }
    void setDepth(int depth) { depth_ = depth < 1 ? 1 : depth; }
    // The mean so far written over `into` (of the same size and channels); false when empty.
    bool writeMean(engine::Texture& into) const;

private:
    int depth_;
    int frames_ = 0;
    cv::Mat mean_;  // CV_32FC3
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

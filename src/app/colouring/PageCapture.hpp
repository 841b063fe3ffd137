#pragma once
#include <memory>

#include <opencv2/core.hpp>

#include "engine/math/Vec2.hpp"
#include "engine/render/Texture.hpp"

namespace pagepop::app {

// The page's corners as the main camera projects them: pixels from the screen's bottom-left
// corner, y up.
struct ScreenCorners {
    engine::Vec2 topLeft, topRight, downLeft, downRight;
};

// Where a capture warps the page, in picture coordinates of the screen (y counted down from
// the top row, truncated toward zero): the page's corners and the region from its top-left
// corner to the screen's bottom-right corner.
struct CaptureRegion {
    int x0 = 0, y0 = 0;  // top-left
    int x1 = 0, y1 = 0;  // top-right
    int x2 = 0, y2 = 0;  // bottom-right
    int x3 = 0, y3 = 0;  // bottom-left
    int extendW = 0, extendH = 0;

    // True when the region holds at least one pixel and lies on a screen of width x height.
    [[nodiscard]] bool fitsOn(int width, int height) const;
};

// The straightening of a captured colouring, apart from the scene: screen picture in,
// 512 x 512 colouring out. Buffers are kept per thread, so a later capture of a screen of
// the same size reuses their memory.
class PageCapture {
public:
    static constexpr int kSize = 512;

    // Reads the whole rendered screen (width x height) into this thread's screen picture
    // (RGBA, row 0 at the bottom) and applies it; null, with an error line, when it cannot.
    // The picture stays valid until the next call on the thread.
    [[nodiscard]] static const engine::Texture* readScreen(int width, int height);

    // Does once per thread and screen size, ahead of the first capture, what would otherwise
    // make that capture slow: the screen picture's memory, the first read-back, the first
    // warp. Does nothing without a renderer.
    static void prepare(int width, int height);

    // The region for corners on a width x height screen.
    [[nodiscard]] static CaptureRegion region(const ScreenCorners& corners, int width, int height);
    // Warps the page of `screen` (RGB or RGBA, row 0 at the bottom, the screen's size) onto
    // the region with a perspective transform, cuts the region out and scales it to 512 x 512
    // by nearest-neighbour sampling. Only the pixels that the scaling keeps are computed, in
    // rows split over `threads` workers (0: every core), with the very pixels of the
    // screen-sized steps. Returns a new RGB texture that shows the page upright, applied. The
    // region must fit on the screen; throws std::invalid_argument otherwise.
    [[nodiscard]] static std::shared_ptr<engine::Texture> straighten(const engine::Texture& screen, const CaptureRegion& region,
                                                             int threads = 0);
    // A new 1 x 2 CV_32FC1 row holding (x, y).
    [[nodiscard]] static cv::Mat vec2toMatV(engine::Vec2 vec2);
};

}  // namespace pagepop::app

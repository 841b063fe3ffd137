#include "app/colouring/PageCapture.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>
#include <memory>
#include <stdexcept>
#include <string>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/gl/ScreenCapture.hpp"

namespace pagepop::app {

using namespace pagepop::engine;
namespace {

// warpPerspective's fixed-point layout: coordinates in 1/32 pixel, bilinear weights from a
// 32 x 32 table indexed by the two fractions.
constexpr int kInterBits = 5;
constexpr int kInterTab = 1 << kInterBits;

// The screen picture, kept per thread so that a later capture on a screen of the same size
// does not fault in fresh memory again.
struct Scratch {
    std::unique_ptr<Texture> screen;
    cv::Mat xy, fraction;
    bool prepared = false;
};
Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

// For each pixel of the 512 x 512 colouring (row 0 at the bottom), where the full-screen warp
// would have sampled the upright screen picture, turned into a sample of the bottom-up picture
// as it was read. Together with cv::remap this gives the pixels of "flip, warp the whole screen
// into W x H, cut out the region, flip, scale by nearest sampling" without the screen-sized
// steps: the warp's own coordinates are computed only where the scaling keeps a pixel.
//
// The coordinates repeat warpPerspective's arithmetic exactly: it inverts the matrix, walks
// the output in blocks of bw0 columns and starts each block's sums at its first column, then
// rounds (x, y) * 32 / w to integers. The flip is exact because the bilinear weights of a
// fraction f and of 32 - f are the same products in the other order.
void sampleMaps(const cv::Mat& inverse, const CaptureRegion& r, int W, int H, int threads, cv::Mat& xy,
                cv::Mat& fraction) {
    const int kSize = PageCapture::kSize;
    xy.create(kSize, kSize, CV_16SC2);
    fraction.create(kSize, kSize, CV_16UC1);
    const double* M = inverse.ptr<double>();
    const int bh0 = std::min(16, H);
    const int bw0 = std::min(1024 / bh0, W);

    std::vector<int> column(kSize);
    for (int tx = 0; tx < kSize; ++tx)
        column[tx] = r.x0 + static_cast<int>(static_cast<std::int64_t>(tx) * r.extendW / kSize);

    auto rows = [&](const cv::Range& range) {
        for (int ty = range.start; ty < range.end; ++ty) {
            const int uy = static_cast<int>(static_cast<std::int64_t>(ty) * r.extendH / kSize);
            const int by = r.y0 + r.extendH - 1 - uy;  // row of the warped, upright screen
            auto* xyRow = xy.ptr<cv::Vec2s>(ty);
            auto* fracRow = fraction.ptr<std::uint16_t>(ty);
            for (int tx = 0; tx < kSize; ++tx) {
                const int bx = column[tx];
                const int xs = bx / bw0 * bw0;
                const int x1 = bx - xs;
                const double X0 = M[0] * xs + M[1] * by + M[2];
                const double Y0 = M[3] * xs + M[4] * by + M[5];
                const double W0 = M[6] * xs + M[7] * by + M[8];
                double w = W0 + M[6] * x1;
                w = w != 0.0 ? kInterTab / w : 0.0;
                const double fX = std::max(double(INT_MIN), std::min(double(INT_MAX), (X0 + M[0] * x1) * w));
                const double fY = std::max(double(INT_MIN), std::min(double(INT_MAX), (Y0 + M[3] * x1) * w));
                const int X = cv::saturate_cast<int>(fX);
                const int Y = cv::saturate_cast<int>(fY);
                const int sx = cv::saturate_cast<short>(X >> kInterBits);
                const int sy = cv::saturate_cast<short>(Y >> kInterBits);
                const int fx = X & (kInterTab - 1);
                const int fy = Y & (kInterTab - 1);
                // Upright row sy is read row H-1-sy; its lower neighbour sy+1 is read row H-2-sy.
                const int readY = fy != 0 ? H - 2 - sy : H - 1 - sy;
                const int readFy = fy != 0 ? kInterTab - fy : 0;
                xyRow[tx] = cv::Vec2s(static_cast<short>(sx), cv::saturate_cast<short>(readY));
                fracRow[tx] = static_cast<std::uint16_t>(readFy * kInterTab + fx);
            }
        }
    };
    if (threads == 1)
        rows(cv::Range(0, kSize));
    else
        cv::parallel_for_(cv::Range(0, kSize), rows, threads > 0 ? threads : -1);
}

}  // namespace

const Texture* PageCapture::readScreen(int width, int height) {
    Scratch& s = scratch();
    if (!s.screen || s.screen->width() != width || s.screen->height() != height)
        s.screen = std::make_unique<Texture>(width, height, TextureFormat::RGBA32);
    if (!ScreenCapture::readPixels(*s.screen, 0, 0, width, height, 0, 0)) return nullptr;
    s.screen->apply();
    return s.screen.get();
}

void PageCapture::prepare(int width, int height) {
    Scratch& s = scratch();
    const bool sameSize = s.screen && s.screen->width() == width && s.screen->height() == height;
    if ((s.prepared && sameSize) || !ScreenCapture::available()) return;
    const Texture* screen = readScreen(width, height);
    if (!screen) return;
    CaptureRegion whole;
    whole.x1 = whole.x2 = width;
    whole.y2 = whole.y3 = height;
    whole.extendW = width;
    whole.extendH = height;
    (void)straighten(*screen, whole);
    s.prepared = true;
}

bool CaptureRegion::fitsOn(int width, int height) const {
    return x0 >= 0 && y0 >= 0 && extendW >= 1 && extendH >= 1 && x0 + extendW <= width && y0 + extendH <= height;
}

CaptureRegion PageCapture::region(const ScreenCorners& c, int width, int height) {
    const float H = static_cast<float>(height);
    // H - y in floats, then truncated toward zero.
    auto down = [H](float y) { return static_cast<int>(H - y); };
    CaptureRegion r;
    r.x0 = static_cast<int>(c.topLeft.x);
    r.y0 = down(c.topLeft.y);
    r.x1 = static_cast<int>(c.topRight.x);
    r.y1 = down(c.topRight.y);
    r.x2 = static_cast<int>(c.downRight.x);
    r.y2 = down(c.downRight.y);
    r.x3 = static_cast<int>(c.downLeft.x);
    r.y3 = down(c.downLeft.y);
    r.extendH = height - r.y0;
    r.extendW = width - r.x0;
    return r;
}

cv::Mat PageCapture::vec2toMatV(Vec2 vec2) {
    cv::Mat row(1, 2, CV_32FC1);
    row.at<float>(0, 0) = static_cast<float>(static_cast<double>(vec2.x));
    row.at<float>(0, 1) = static_cast<float>(static_cast<double>(vec2.y));
    return row;
}

std::shared_ptr<Texture> PageCapture::straighten(const Texture& screen, const CaptureRegion& r, int threads) {
    const int W = screen.width(), H = screen.height();
    if (!r.fitsOn(W, H))
        throw std::invalid_argument("capture region " + std::to_string(r.extendW) + " x " + std::to_string(r.extendH) +
                                    " at (" + std::to_string(r.x0) + ", " + std::to_string(r.y0) + ") is not on the " +
                                    std::to_string(W) + " x " + std::to_string(H) + " screen");

    cv::Mat source, destination;
    source.push_back(vec2toMatV({static_cast<float>(r.x0), static_cast<float>(r.y0)}));
    source.push_back(vec2toMatV({static_cast<float>(r.x1), static_cast<float>(r.y1)}));
    source.push_back(vec2toMatV({static_cast<float>(r.x2), static_cast<float>(r.y2)}));
    source.push_back(vec2toMatV({static_cast<float>(r.x3), static_cast<float>(r.y3)}));
    const float left = static_cast<float>(r.x0), top = static_cast<float>(r.y0);
    const float right = static_cast<float>(r.x0 + r.extendW), bottom = static_cast<float>(r.y0 + r.extendH);
    destination.push_back(vec2toMatV({left, top}));
    destination.push_back(vec2toMatV({right, top}));
    destination.push_back(vec2toMatV({right, bottom}));
    destination.push_back(vec2toMatV({left, bottom}));

    const cv::Mat M = cv::getPerspectiveTransform(source, destination);
    cv::Mat inverse;
    cv::invert(M, inverse);  // as warpPerspective does, so the sums round alike

    cv::Mat& xy = scratch().xy;
    cv::Mat& fraction = scratch().fraction;
    sampleMaps(inverse, r, W, H, threads, xy, fraction);

    const int type = screen.channels() == 3 ? CV_8UC3 : CV_8UC4;
    const cv::Mat bottomUp(H, W, type, const_cast<std::uint8_t*>(screen.pixels().data()));
    auto colouring = std::make_shared<Texture>(kSize, kSize, TextureFormat::RGB24);
    cv::Mat out(kSize, kSize, CV_8UC3, colouring->mutablePixels().data());
    if (type == CV_8UC3) {
        cv::remap(bottomUp, out, xy, fraction, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    } else {
        cv::Mat withAlpha;
        cv::remap(bottomUp, withAlpha, xy, fraction, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
        cv::cvtColor(withAlpha, out, cv::COLOR_RGBA2RGB);
    }
    colouring->apply();
    return colouring;
}

}  // namespace pagepop::app

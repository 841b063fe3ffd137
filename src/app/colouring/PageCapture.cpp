#include "app/colouring/PageCapture.hpp"

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/render/ScreenCapture.hpp"

namespace pagepop::app {
namespace {

// cv::flip(src, dst, 0) with the rows copied on every core: the same pixels, sooner.
void flipRows(const cv::Mat& src, cv::Mat& dst) {
    dst.create(src.size(), src.type());
    const std::size_t bytes = src.cols * src.elemSize();
    const int rows = src.rows;
    cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& r) {
        for (int y = r.start; y < r.end; ++y) std::memcpy(dst.ptr(rows - 1 - y), src.ptr(y), bytes);
    });
}

// The screen picture and the screen-sized matrices of a capture, kept per thread so that a later capture on a
// screen of the same size does not fault in fresh memory again.
struct Scratch {
    cv::Mat A, B, R;
    std::unique_ptr<Texture> screen;
};
Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

}  // namespace

const Texture* PageCapture::readScreen(int width, int height) {
    Scratch& s = scratch();
    if (!s.screen || s.screen->width() != width || s.screen->height() != height)
        s.screen = std::make_unique<Texture>(width, height, TextureFormat::RGB24);
    if (!ScreenCapture::readPixels(*s.screen, 0, 0, width, height, 0, 0)) return nullptr;
    s.screen->apply();
    return s.screen.get();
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
    if (screen.format() != TextureFormat::RGB24)
        throw std::invalid_argument("capture needs an RGB screen picture");
    if (!r.fitsOn(W, H))
        throw std::invalid_argument("capture region " + std::to_string(r.extendW) + " x " + std::to_string(r.extendH) +
                                    " at (" + std::to_string(r.x0) + ", " + std::to_string(r.y0) + ") is not on the " +
                                    std::to_string(W) + " x " + std::to_string(H) + " screen");

    // Row 0 of A is the top row of the screen; channels stay R, G, B.
    const cv::Mat bottomUp(H, W, CV_8UC3, const_cast<std::uint8_t*>(screen.pixels().data()));
    cv::Mat& A = scratch().A;
    cv::Mat& B = scratch().B;
    A.create(H, W, CV_8UC3);
    B.create(H, W, CV_8UC3);
    flipRows(bottomUp, A);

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
    cv::warpPerspective(A, B, M, cv::Size(W, H));

    // R is a new matrix of the region's size; its memory comes from a screen-sized buffer.
    Scratch& s = scratch();
    s.R.create(H, W, CV_8UC3);
    cv::Mat R = s.R(cv::Rect(0, 0, r.extendW, r.extendH));
    cv::resize(B(cv::Rect(r.x0, r.y0, r.extendW, r.extendH)), R, cv::Size(r.extendW, r.extendH));

    auto colouring = std::make_shared<Texture>(R.cols, R.rows, TextureFormat::RGB24);
    cv::Mat upright(R.rows, R.cols, CV_8UC3, colouring->mutablePixels().data());
    flipRows(R, upright);
    scaleNearest(*colouring, kSize, kSize, threads);
    return colouring;
}

}  // namespace pagepop::app

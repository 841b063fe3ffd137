/*
 * Reduces a colour picture to one byte per pixel, the largest of its three channels, at full size,
 * for a clipped region, or averaged down to half size. Colour rows go through maxRow, which
 * vectorises what it can and finishes the row one pixel at a time. A single-channel picture is
 * copied by the region form but refused by the half-size one.
 */
#include "platform/tracker/BrightestChannel.hpp"

#include <opencv2/core/hal/intrin.hpp>

#include <algorithm>
#include <stdexcept>

namespace pagepop::platform {

namespace {

inline uchar max3(const uchar* s) { return std::max(s[0], std::max(s[1], s[2])); }

// One row of n pixels: 16 at a time with 128-bit vectors, the rest one by one.
void maxRow(const uchar* s, uchar* d, int n) {
    int x = 0;
#if CV_SIMD128
    // The loop runs only while 16 whole pixels remain, so no load passes the row's end: n = 37 is
    // done at x = 0 and 16, then 32 to 36 one by one.
    for (; x + 16 <= n; x += 16) {
        cv::v_uint8x16 b, g, r;
        cv::v_load_deinterleave(s + 3 * x, b, g, r);
        cv::v_store(d + x, cv::v_max(b, cv::v_max(g, r)));
    }
#endif
    for (; x < n; ++x) d[x] = max3(s + 3 * x);
}

}  // namespace

void brightestChannel(const cv::Mat& bgr, cv::Mat& out) { brightestChannel(bgr, cv::Rect(0, 0, bgr.cols, bgr.rows), out); }

void brightestChannel(const cv::Mat& bgr, const cv::Rect& wanted, cv::Mat& out) {
    // Clipping keeps the row pointers below inside the picture.
    const cv::Rect roi = wanted & cv::Rect(0, 0, bgr.cols, bgr.rows);
    if (bgr.type() == CV_8UC1) {
        bgr(roi).copyTo(out);
        return;
    }
    if (bgr.type() != CV_8UC3) throw std::invalid_argument("brightestChannel needs an 8-bit BGR picture");
    out.create(roi.height, roi.width, CV_8UC1);
    for (int y = 0; y < roi.height; ++y) maxRow(bgr.ptr<uchar>(roi.y + y) + 3 * roi.x, out.ptr<uchar>(y), roi.width);
}

void brightestChannelHalf(const cv::Mat& bgr, cv::Mat& out) {
    if (bgr.type() != CV_8UC3) throw std::invalid_argument("brightestChannelHalf needs an 8-bit BGR picture");
    // Integer halving drops an odd last column or row: 641 x 481 becomes 320 x 240.
    const int w = bgr.cols / 2, h = bgr.rows / 2;
    out.create(h, w, CV_8UC1);
    std::vector<uchar> a(size_t(2 * w)), b(size_t(2 * w));
    for (int y = 0; y < h; ++y) {
        maxRow(bgr.ptr<uchar>(2 * y), a.data(), 2 * w);
        maxRow(bgr.ptr<uchar>(2 * y + 1), b.data(), 2 * w);
        uchar* d = out.ptr<uchar>(y);
        // Adding 2 before the shift rounds to nearest: 1, 2, 2, 2 sum to 7, and (7 + 2) >> 2 is 2.
        for (int x = 0; x < w; ++x) d[x] = static_cast<uchar>((a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1] + 2) >> 2);
    }
}

}  // namespace pagepop::platform

/*
 * Reduces an 8-bit BGR picture to one grey channel holding the largest of each pixel's three
 * values, at full size, for a rectangle, or at half size. `out` must not be the input Mat, because
 * create() would replace the pixels still to be read.
 */
#include "platform/ar/BrightestChannel.hpp"

#include <algorithm>
#include <stdexcept>

namespace pagepop::platform {

void brightestChannel(const cv::Mat& bgr, cv::Mat& out) { brightestChannel(bgr, cv::Rect(0, 0, bgr.cols, bgr.rows), out); }

void brightestChannel(const cv::Mat& bgr, const cv::Rect& wanted, cv::Mat& out) {
    // Clipping can make `out` smaller than asked: x = -2 with width 10 gives columns 0 to 7.
    const cv::Rect roi = wanted & cv::Rect(0, 0, bgr.cols, bgr.rows);
    if (bgr.type() == CV_8UC1) {
        bgr(roi).copyTo(out);
        return;
    }
    if (bgr.type() != CV_8UC3) throw std::invalid_argument("brightestChannel needs an 8-bit BGR picture");
    out.create(roi.height, roi.width, CV_8UC1);
    for (int y = 0; y < roi.height; ++y) {
        const uchar* s = bgr.ptr<uchar>(roi.y + y) + 3 * roi.x;
        uchar* d = out.ptr<uchar>(y);
        for (int x = 0; x < roi.width; ++x, s += 3) d[x] = std::max(s[0], std::max(s[1], s[2]));
    }
}

void brightestChannelHalf(const cv::Mat& bgr, cv::Mat& out) {
    if (bgr.type() != CV_8UC3) throw std::invalid_argument("brightestChannelHalf needs an 8-bit BGR picture");
    const int w = bgr.cols / 2, h = bgr.rows / 2;
    out.create(h, w, CV_8UC1);
    for (int y = 0; y < h; ++y) {
        const uchar* a = bgr.ptr<uchar>(2 * y);
        const uchar* b = bgr.ptr<uchar>(2 * y + 1);
        uchar* d = out.ptr<uchar>(y);
        for (int x = 0; x < w; ++x, a += 6, b += 6) {
            const int s = std::max(a[0], std::max(a[1], a[2])) + std::max(a[3], std::max(a[4], a[5])) +
                          std::max(b[0], std::max(b[1], b[2])) + std::max(b[3], std::max(b[4], b[5]));
            // Adding 2 rounds to nearest: 10, 11, 11, 11 sum to 43, and 45 >> 2 is 11. An odd last
            // row or column is dropped.
            d[x] = static_cast<uchar>((s + 2) >> 2);
        }
    }
}

}  // namespace pagepop::platform

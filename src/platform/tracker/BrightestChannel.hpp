#pragma once
#include <opencv2/core.hpp>

namespace pagepop::platform {

// The brightest of B, G, R per pixel. Crayon colours turn light in it while the dark line art
// of a page stays dark, so it is the picture the tracker matches a print master against.
// `bgr` is CV_8UC3 (or CV_8UC1, copied as is); `out` becomes CV_8UC1 of the same size.
void brightestChannel(const cv::Mat& bgr, cv::Mat& out);

// As above for the region `roi` of `bgr` only (clipped to the picture); `out` is roi-sized.
void brightestChannel(const cv::Mat& bgr, const cv::Rect& roi, cv::Mat& out);

// Half-size brightest channel: each output pixel is the mean of a 2x2 block's brightest values.
void brightestChannelHalf(const cv::Mat& bgr, cv::Mat& out);

}  // namespace pagepop::platform

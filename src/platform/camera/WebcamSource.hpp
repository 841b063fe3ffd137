#pragma once
#include "platform/camera/FrameSource.hpp"

#include <opencv2/videoio.hpp>

#include <chrono>

namespace pagepop::platform {

// A camera device through OpenCV's video capture.
class WebcamSource : public FrameSource {
public:
    // Asks for `wanted` when it is not empty; the device may give another size.
    WebcamSource(int device, cv::Size wanted);
    [[nodiscard]] bool isOpen() const { return cap_.isOpened(); }
    [[nodiscard]] bool read(Frame& out) override;
    [[nodiscard]] cv::Size size() const override { return size_; }
    [[nodiscard]] std::string describe() const override;

private:
    int device_;
    cv::VideoCapture cap_;
    cv::Size size_;
    std::chrono::steady_clock::time_point start_;
    std::int64_t next_ = 0;
};

}  // namespace pagepop::platform

#pragma once
#include "platform/camera/FrameSource.hpp"

#include <opencv2/videoio.hpp>

namespace pagepop::platform {

// A video file read frame by frame; timestamps from the file's frame rate.
class VideoFileSource : public FrameSource {
public:
    explicit VideoFileSource(std::string path);
    [[nodiscard]] bool isOpen() const { return cap_.isOpened(); }
    [[nodiscard]] bool read(Frame& out) override;
    [[nodiscard]] cv::Size size() const override { return size_; }
    [[nodiscard]] std::int64_t frameCount() const override { return count_; }
    [[nodiscard]] std::string describe() const override { return "video " + path_; }

private:
    std::string path_;
    cv::VideoCapture cap_;
    cv::Size size_;
    double fps_ = 30;
    std::int64_t count_ = -1, next_ = 0;
};

}  // namespace pagepop::platform

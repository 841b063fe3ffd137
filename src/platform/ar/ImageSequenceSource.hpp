#pragma once
#include "platform/ar/FrameSource.hpp"

#include <string>
#include <vector>

namespace pagepop::platform {

// Numbered pictures (a printf pattern such as "dir/%04d.png", numbering from 0 or 1) or every
// picture in a folder in name order; timestamps at `fps`.
class ImageSequenceSource : public FrameSource {
public:
    ImageSequenceSource(std::string patternOrFolder, double fps);
    // Whether at least one picture was found.
    [[nodiscard]] bool isOpen() const { return !files_.empty(); }
    [[nodiscard]] bool read(Frame& out) override;
    [[nodiscard]] cv::Size size() const override { return size_; }
    [[nodiscard]] std::int64_t frameCount() const override { return std::int64_t(files_.size()); }
    [[nodiscard]] std::string describe() const override { return "images " + where_; }

private:
    std::string where_;
    double fps_;
    std::vector<std::string> files_;
    cv::Size size_;
    size_t next_ = 0;
};

}  // namespace pagepop::platform

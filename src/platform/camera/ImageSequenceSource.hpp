#pragma once
#include "platform/camera/FrameSource.hpp"

#include <optional>
#include <string>
#include <vector>

namespace pagepop::platform {

// A numbered file name such as "dir/f%04d.png": literal text, "%%" for a percent sign and one
// "%d", "%Nd" or "%0Nd". Anything else in the pattern is refused.
class FrameNamePattern {
public:
    [[nodiscard]] static std::optional<FrameNamePattern> parse(const std::string& pattern);
    [[nodiscard]] std::string name(int number) const;

private:
    std::string prefix_, suffix_;
    int width_ = 0;
    bool zeros_ = false;
};

// Numbered pictures (a FrameNamePattern such as "dir/%04d.png", numbering from 0 or 1) or every
// picture in a folder in name order; timestamps at `fps`.
class ImageSequenceSource : public FrameSource {
public:
    ImageSequenceSource(std::string patternOrFolder, double fps);
    // Whether at least one picture was found.
    [[nodiscard]] bool isOpen() const { return !files_.empty(); }
    // Why the source has no pictures when the pattern itself is bad; empty otherwise.
    [[nodiscard]] const std::string& problem() const { return problem_; }
    [[nodiscard]] bool read(Frame& out) override;
    [[nodiscard]] cv::Size size() const override { return size_; }
    [[nodiscard]] std::int64_t frameCount() const override { return std::int64_t(files_.size()); }
    [[nodiscard]] std::string describe() const override { return "images " + where_; }
    [[nodiscard]] std::string failure() const override { return failure_; }

private:
    std::string where_;
    double fps_;
    std::vector<std::string> files_;
    std::string problem_;
    std::string failure_;
    cv::Size size_;
    size_t next_ = 0;
};

}  // namespace pagepop::platform

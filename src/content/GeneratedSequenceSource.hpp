#pragma once
#include <future>

#include "platform/camera/FrameSource.hpp"
#include "content/SequenceGenerator.hpp"

namespace pagepop::platform {

// A generated sequence as a frame source, with the ground truth of the latest frame. Each
// read starts drawing the next frame on a thread of its own, so a reader that takes frames
// one after the other finds them ready; frames depend on their index alone, so they are the
// same either way.
class GeneratedSequenceSource : public FrameSource {
public:
    explicit GeneratedSequenceSource(SequenceOptions options);
    [[nodiscard]] bool read(Frame& out) override;
    [[nodiscard]] cv::Size size() const override { return gen_.options().size; }
    [[nodiscard]] std::optional<CameraIntrinsics> intrinsics() const override { return gen_.intrinsics(); }
    [[nodiscard]] std::int64_t frameCount() const override { return gen_.frameCount(); }
    [[nodiscard]] std::string describe() const override;
    [[nodiscard]] const SequenceGenerator& generator() const { return gen_; }
    [[nodiscard]] const FrameTruth& lastTruth() const { return truth_; }

private:
    struct Drawn {
        cv::Mat bgr;
        FrameTruth truth;
    };
    [[nodiscard]] Drawn draw(int index) const;

    SequenceGenerator gen_;
    FrameTruth truth_;
    int next_ = 0;
    std::future<Drawn> ahead_;  // frame next_, being drawn; declared last, so waited for first
};

// Lets "generated:" frame source specs parse and open in this program.
void installGeneratedSources();

}  // namespace pagepop::platform

#pragma once
#include "platform/tracker/CameraIntrinsics.hpp"

#include <opencv2/core.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace pagepop::platform {

struct Frame {
    cv::Mat bgr;             // CV_8UC3
    double timestamp = 0;    // seconds since the source started
    std::int64_t index = 0;  // 0, 1, ... in the order read
};

// Where camera pictures come from: a webcam, a video file, an image sequence or a generated
// sequence. Made from a spec string by FrameSourceSpec.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    // The next picture; false at the end of the stream or when the device fails.
    [[nodiscard]] virtual bool read(Frame& out) = 0;
    // Picture size; (0, 0) until known.
    [[nodiscard]] virtual cv::Size size() const = 0;
    // Intrinsics when the source knows them (a generated sequence does, a webcam does not).
    [[nodiscard]] virtual std::optional<CameraIntrinsics> intrinsics() const { return std::nullopt; }
    // Number of pictures, -1 when unknown or endless.
    [[nodiscard]] virtual std::int64_t frameCount() const { return -1; }
    // Why the stream ended early (a picture that cannot be read); empty at a normal end.
    [[nodiscard]] virtual std::string failure() const { return {}; }
    // For log lines: kind and path or device.
    [[nodiscard]] virtual std::string describe() const = 0;
};

}  // namespace pagepop::platform

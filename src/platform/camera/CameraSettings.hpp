#pragma once
#include "platform/tracker/CameraIntrinsics.hpp"

#include <opencv2/core.hpp>

#include <optional>
#include <string>

namespace pagepop::engine {
class Settings;
}  // namespace pagepop::engine

namespace pagepop::platform {

class FrameSource;

// What the settings say about one camera type (0 rear, 1 front-facing), under
// "camera.rear." and "camera.front.":
//   source      frame source spec ("webcam:0", "video:clip.mp4", "images:dir", "generated:...");
//               relative paths resolve against the settings file's folder
//   intrinsics  "fx,fy,cx,cy" in pixels of the picture as the source delivers it
//   hfov        horizontal field of view in degrees, when no intrinsics are given
//   mirror      "none", "horizontal", "vertical" or "both": how the source's own picture must
//               be turned to look right with both video flips off
// The front camera falls back to the rear camera's source, the rear one to "webcam:0".
struct CameraSettings {
    static constexpr const char* kDefaultSource = "webcam:0";
    static constexpr double kDefaultHfovDeg = 60.0;

    std::string source;                     // the frame source to open (never empty)
    bool sourceConfigured = false;          // a source setting exists for this type (or the rear one)
    std::optional<std::string> intrinsics;  // as written
    std::optional<double> hfovDeg;
    bool mirrorHorizontal = false;
    bool mirrorVertical = false;

    // "rear" (0) or "front" (1); nullptr for other types.
    [[nodiscard]] static const char* typeName(int type);
    // The settings of `type` (0 or 1). Bad values are reported in `warning` and replaced by defaults.
    [[nodiscard]] static CameraSettings forType(int type, const engine::Settings& settings, std::string* warning = nullptr);

    // Intrinsics for a picture of `size` from `source`: the source's own (scaled to the size)
    // when it knows them, else the intrinsics setting, else the field of view, else 60 degrees.
    // A setting that does not parse is reported in `warning`.
    [[nodiscard]] CameraIntrinsics resolveIntrinsics(const FrameSource& source, cv::Size size,
                                                     std::string* warning = nullptr) const;
};

}  // namespace pagepop::platform

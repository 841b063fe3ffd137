#pragma once
#include "platform/ar/FrameSource.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pagepop::platform {

// A frame source written as text, as settings and command lines give it:
//   "webcam:0"  "webcam:1,width=1280,height=720"
//   "video:clips/page.mp4"
//   "images:frames/%04d.png"  (numbered pattern)  "images:frames"  (every picture in the folder, by name)
//   "generated:seed=1,frames=300,scenario=smooth,width=1280,height=720,hfov=60,target=page.png,width-mm=210"
// Video and image paths take the whole rest of the text; the webcam and generated options are
// comma-separated key=value pairs.
struct FrameSourceSpec {
    enum class Kind { Webcam, Video, Images, Generated };
    Kind kind = Kind::Webcam;
    std::string path;  // video file, image pattern or folder
    int device = 0;    // webcam index
    std::map<std::string, std::string> options;

    // nullopt, with the reason in `error`, when the text is not a spec.
    [[nodiscard]] static std::optional<FrameSourceSpec> parse(std::string_view text, std::string* error = nullptr);
    // Opens the source; nullptr, with the reason in `error`, when it cannot be opened.
    [[nodiscard]] std::unique_ptr<FrameSource> open(std::string* error = nullptr) const;
};

// parse() then open().
[[nodiscard]] std::unique_ptr<FrameSource> openFrameSource(std::string_view spec, std::string* error = nullptr);

}  // namespace pagepop::platform

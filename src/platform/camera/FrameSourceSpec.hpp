#pragma once
#include "platform/camera/FrameSource.hpp"

#include <charconv>
#include <functional>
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

// Generated sequences are demo and test content, outside the shipped libraries: "generated:"
// specs parse and open only in a program that installed these hooks.
struct GeneratedSourceHooks {
    // Checks option values beyond the known keys; false with the reason in `error`.
    std::function<bool(const std::map<std::string, std::string>& options, std::string* error)> check;
    // nullptr, with the reason in `error`, when the source cannot be made.
    std::function<std::unique_ptr<FrameSource>(const std::map<std::string, std::string>& options, std::string* error)> open;
};
// Installed once at start-up, before any spec is parsed.
void installGeneratedSourceHooks(GeneratedSourceHooks hooks);

// Reads option `key` as a number into `v`; an absent key leaves `v` alone. False, with the
// reason in `error`, when the value is not a number.
template <class T>
[[nodiscard]] bool optionNumber(const std::map<std::string, std::string>& options, const char* key, T& v, std::string* error) {
    const auto it = options.find(key);
    if (it == options.end()) return true;
    const std::string& s = it->second;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) {
        if (error) *error = std::string("bad number for ") + key + ": '" + s + "'";
        return false;
    }
    return true;
}

// parse() then open().
[[nodiscard]] std::unique_ptr<FrameSource> openFrameSource(std::string_view spec, std::string* error = nullptr);

}  // namespace pagepop::platform

/*
 * Turns the text settings of one camera type into values a source can be opened with, and picks
 * the intrinsics once a picture's size is known. forType() needs no open source: it reads the keys
 * under the type's prefix, rebases file paths and puts defaults in place of bad values, so a
 * mistake in the settings costs a note, not a failure. resolveIntrinsics() comes later, with a
 * source and a picture size at hand, and works down from the most exact knowledge of the lens to
 * an assumed field of view.
 */
#include "platform/camera/CameraSettings.hpp"

#include "engine/core/Settings.hpp"
#include "platform/camera/FrameSource.hpp"
#include "platform/camera/FrameSourceSpec.hpp"

#include <filesystem>

namespace pagepop::platform {

using namespace pagepop::engine;

namespace {

// Appends instead of overwriting, so several bad values found in one call are all reported, parted
// by "; ".
void note(std::string* warning, const std::string& text) {
    if (!warning) return;
    if (!warning->empty()) *warning += "; ";
    *warning += text;
}

// Paths in a spec written in the settings file are relative to that file.
std::string resolvePaths(const std::string& spec, const std::filesystem::path& baseDir) {
    if (baseDir.empty()) return spec;
    auto parsed = FrameSourceSpec::parse(spec);
    if (!parsed) return spec;  // opening it reports the reason
    auto rebase = [&](const std::string& p) {
        const std::filesystem::path path(p);
        return path.is_relative() ? (baseDir / path).string() : p;
    };
    switch (parsed->kind) {
    case FrameSourceSpec::Kind::Video:
    case FrameSourceSpec::Kind::Images: {
        // A spec that parsed has a colon, so the kind and colon can be kept as written: with base
        // folder /cfg, "video:clip.mp4" becomes "video:/cfg/clip.mp4".
        const size_t colon = spec.find(':');
        return spec.substr(0, colon + 1) + rebase(parsed->path);
    }
    case FrameSourceSpec::Kind::Generated: {
        // Only "target" holds a path. The spec is rebuilt from the map, so the options come out in
        // key order: "generated:target=a.png,seed=1" becomes "generated:seed=1,target=/cfg/a.png",
        // which parses to the same options.
        const auto it = parsed->options.find("target");
        if (it == parsed->options.end()) return spec;
        std::string out = "generated:";
        bool first = true;
        for (const auto& [key, value] : parsed->options) {
            if (!first) out += ',';
            first = false;
            out += key + "=" + (key == "target" ? rebase(value) : value);
        }
        return out;
    }
    case FrameSourceSpec::Kind::Webcam:
        break;
    }
    return spec;
}

}  // namespace

const char* CameraSettings::typeName(int type) {
    switch (type) {
    case 0: return "rear";
    case 1: return "front";
    default: return nullptr;
    }
}

CameraSettings CameraSettings::forType(int type, const Settings& settings, std::string* warning) {
    CameraSettings out;
    const char* name = typeName(type);
    if (!name) {
        note(warning, "no camera type " + std::to_string(type));
        // Going on with the rear keys keeps the prefix below from being built from a null pointer.
        name = "rear";
    }
    const std::string prefix = std::string("camera.") + name + ".";

    std::optional<std::string> source = settings.string(prefix + "source");
    // The rear source steps in only when the front key yields no value; a front value that is
    // present but empty ends at the default source.
    if (!source && type == 1) source = settings.string("camera.rear.source");
    out.sourceConfigured = source.has_value() && !source->empty();
    out.source = out.sourceConfigured ? resolvePaths(*source, settings.baseDir()) : kDefaultSource;

    out.intrinsics = settings.string(prefix + "intrinsics");
    if (const auto hfov = settings.number(prefix + "hfov")) {
        // A refused angle leaves hfovDeg unset, which resolveIntrinsics() later reads as the
        // default angle.
        if (*hfov > 0 && *hfov < 180) out.hfovDeg = *hfov;
        else note(warning, prefix + "hfov must lie in (0, 180) degrees");
    }
    const std::string mirror = settings.stringOr(prefix + "mirror", "none");
    if (mirror == "horizontal" || mirror == "both") out.mirrorHorizontal = true;
    if (mirror == "vertical" || mirror == "both") out.mirrorVertical = true;
    if (mirror != "none" && mirror != "horizontal" && mirror != "vertical" && mirror != "both")
        note(warning, prefix + "mirror must be none, horizontal, vertical or both");
    return out;
}

CameraIntrinsics CameraSettings::resolveIntrinsics(const FrameSource& source, cv::Size size, std::string* warning) const {
    if (const auto own = source.intrinsics(); own && own->valid()) {
        if (own->width == size.width && own->height == size.height) return *own;
        // One factor, taken from the widths, serves both axes, so it suits pictures of the same
        // shape: 1280x720 intrinsics for a 640x360 picture are scaled by 0.5.
        return own->scaled(double(size.width) / own->width);
    }
    if (intrinsics) {
        // Parsed here and not in forType() because the result also carries the picture size, known
        // only now.
        if (const auto k = CameraIntrinsics::parse(*intrinsics, size.width, size.height)) return *k;
        note(warning, "camera intrinsics \"" + *intrinsics + "\" are not fx,fy,cx,cy; using the field of view");
    }
    return CameraIntrinsics::fromHorizontalFov(hfovDeg.value_or(kDefaultHfovDeg), size.width, size.height);
}

}  // namespace pagepop::platform

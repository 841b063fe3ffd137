/*
 * Turns a one-line source description into an open picture source in two steps. parse() splits the
 * text at the first colon, checks the rest by kind and fills a spec, without itself touching a
 * device or file; open() builds the matching source and returns null if it did not come up. Both
 * put their reason for failing into an optional error string. Generated sequences go through hooks
 * kept in one slot for the whole program, so that kind parses and opens only after the hooks are
 * installed.
 */
#include "platform/camera/FrameSourceSpec.hpp"

#include "platform/camera/ImageSequenceSource.hpp"
#include "platform/camera/VideoFileSource.hpp"
#include "platform/camera/WebcamSource.hpp"

#include <charconv>
#include <set>

namespace pagepop::platform {

namespace {

// The constant false lets a caller report and leave in one statement, either directly or as
// "return fail(...), nullptr" where a pointer is returned.
bool fail(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return false;
}

std::string joined(const std::set<std::string>& keys) {
    std::string out;
    for (const std::string& k : keys) out += (out.empty() ? "" : ", ") + k;
    return out;
}

// Options after the kind: key=value pairs separated by commas, each key one of `allowed`.
bool parseOptions(std::string_view text, std::string_view kind, const std::set<std::string>& allowed, std::string_view example,
                  std::map<std::string, std::string>& out, std::string* error) {
    size_t pos = 0;
    // Empty text passes with no options, and so does a trailing comma; an empty item between two
    // commas is refused below.
    while (pos < text.size()) {
        size_t comma = text.find(',', pos);
        if (comma == std::string_view::npos) comma = text.size();
        const std::string_view item = text.substr(pos, comma - pos);
        const size_t eq = item.find('=');
        // A key is required but a value may be empty. The first '=' splits the item, so further
        // ones belong to the value.
        if (eq == std::string_view::npos || eq == 0)
            return fail(error, std::string(kind) + " takes key=value options separated by commas, e.g. " + std::string(example) +
                                   " (keys: " + joined(allowed) + "); got '" + std::string(item) + "'");
        // A repeated key keeps its last value: "seed=1,seed=2" leaves seed at 2.
        out[std::string(item.substr(0, eq))] = std::string(item.substr(eq + 1));
        pos = comma + 1;
    }
    // Keys are checked once all items are split, so a malformed item is reported ahead of an
    // unknown key.
    for (const auto& [k, v] : out)
        if (!allowed.count(k)) return fail(error, "unknown option '" + k + "' of " + std::string(kind) + " (keys: " + joined(allowed) + ")");
    return true;
}

GeneratedSourceHooks& generatedHooks() {
    // Built on first use, so hooks can be installed even while other static objects are still
    // being initialised.
    static GeneratedSourceHooks hooks;
    return hooks;
}

}  // namespace

std::optional<FrameSourceSpec> FrameSourceSpec::parse(std::string_view text, std::string* error) {
    // Later colons stay in the value, so "video:C:/clips/a.mp4" keeps its drive letter.
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        fail(error, "frame source needs kind:value (webcam, video, images, generated)");
        return std::nullopt;
    }
    const std::string_view kind = text.substr(0, colon), rest = text.substr(colon + 1);
    FrameSourceSpec s;
    if (kind == "webcam") {
        s.kind = Kind::Webcam;
        const size_t comma = rest.find(',');
        const std::string_view dev = rest.substr(0, comma);
        // The whole text must be consumed: "1a" reads as 1 but stops early and is refused, while
        // "-1" reads fully and fails the range test.
        const auto r = std::from_chars(dev.data(), dev.data() + dev.size(), s.device);
        if (dev.empty() || r.ec != std::errc() || r.ptr != dev.data() + dev.size() || s.device < 0) {
            fail(error, "webcam needs a device index, got '" + std::string(dev) + "'");
            return std::nullopt;
        }
        // Only the keys are checked here; "width=abc" parses, and open() is what rejects it.
        if (comma != std::string_view::npos &&
            !parseOptions(rest.substr(comma + 1), "webcam", {"width", "height"}, "webcam:0,width=1280,height=720", s.options, error))
            return std::nullopt;
    } else if (kind == "video" || kind == "images") {
        s.kind = kind == "video" ? Kind::Video : Kind::Images;
        s.path = std::string(rest);
        if (s.path.empty()) {
            fail(error, std::string(kind) + " needs a path");
            return std::nullopt;
        }
    } else if (kind == "generated") {
        s.kind = Kind::Generated;
        if (!parseOptions(rest, "generated",
                          {"seed", "frames", "scenario", "width", "height", "hfov", "target", "width-mm", "fps"},
                          "generated:seed=7,frames=300", s.options, error))
            return std::nullopt;
        // Tested after the options, so a misspelled key is named even in a program without hooks.
        if (!generatedHooks().open) {
            fail(error, "generated sequences are not part of this program");
            return std::nullopt;
        }
        // The check hook is optional, unlike open.
        if (generatedHooks().check && !generatedHooks().check(s.options, error)) return std::nullopt;
    } else {
        fail(error, "unknown frame source kind '" + std::string(kind) + "'");
        return std::nullopt;
    }
    return s;
}

std::unique_ptr<FrameSource> FrameSourceSpec::open(std::string* error) const {
    switch (kind) {
    case Kind::Webcam: {
        cv::Size wanted;
        if (!optionNumber(options, "width", wanted.width, error) || !optionNumber(options, "height", wanted.height, error)) return nullptr;
        auto s = std::make_unique<WebcamSource>(device, wanted);
        if (!s->isOpen()) return fail(error, "cannot open webcam " + std::to_string(device)), nullptr;
        return s;
    }
    case Kind::Video: {
        auto s = std::make_unique<VideoFileSource>(path);
        if (!s->isOpen()) return fail(error, "cannot open video " + path), nullptr;
        return s;
    }
    case Kind::Images: {
        // An images spec has no options, so the rate is fixed: at 30 pictures per second, index 45
        // is stamped 1.5 s.
        auto s = std::make_unique<ImageSequenceSource>(path, 30);
        if (!s->isOpen()) return fail(error, s->problem().empty() ? "no pictures at " + path : s->problem()), nullptr;
        return s;
    }
    case Kind::Generated:
        // Tested again because a spec can also be filled by hand, without going through parse().
        if (!generatedHooks().open) return fail(error, "generated sequences are not part of this program"), nullptr;
        return generatedHooks().open(options, error);
    }
    return nullptr;
}

void installGeneratedSourceHooks(GeneratedSourceHooks hooks) { generatedHooks() = std::move(hooks); }

std::unique_ptr<FrameSource> openFrameSource(std::string_view spec, std::string* error) {
    const auto s = FrameSourceSpec::parse(spec, error);
    return s ? s->open(error) : nullptr;
}

}  // namespace pagepop::platform

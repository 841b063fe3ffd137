/*
 * Turns a text such as "webcam:0,width=640" into an opened frame source in two steps. parse()
 * splits off the kind and checks the shape of the rest, the option names and the scenario name;
 * open() converts the numbers and builds the source. A malformed number among the options
 * therefore passes parse() and is reported by open(). Both steps report failure by an empty result
 * plus a message in `error`, which may be null.
 */
#include "platform/ar/FrameSourceSpec.hpp"

#include "engine/render/PictureDecode.hpp"

#include "platform/ar/GeneratedSequenceSource.hpp"
#include "platform/ar/ImageSequenceSource.hpp"
#include "platform/ar/VideoFileSource.hpp"
#include "platform/ar/WebcamSource.hpp"

#include <opencv2/imgcodecs.hpp>

#include <charconv>
#include <set>

namespace pagepop::platform {

namespace {

// Returns false so that a bool function can return it directly; functions returning a pointer
// write `fail(...), nullptr`, which stores the message and yields the null.
bool fail(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return false;
}

// Splits "seed=3,fps=10" at commas, then each item at its first '=', so a value may contain '='
// but not a comma. Empty text and one trailing comma are accepted, an empty item between commas is
// not, and a repeated key keeps its last value.
bool parseOptions(std::string_view text, std::map<std::string, std::string>& out, std::string* error) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t comma = text.find(',', pos);
        if (comma == std::string_view::npos) comma = text.size();
        const std::string_view item = text.substr(pos, comma - pos);
        const size_t eq = item.find('=');
        if (eq == std::string_view::npos || eq == 0) return fail(error, "expected key=value, got '" + std::string(item) + "'");
        out[std::string(item.substr(0, eq))] = std::string(item.substr(eq + 1));
        pos = comma + 1;
    }
    return true;
}

template <class T>
bool number(const std::map<std::string, std::string>& o, const char* key, T& v, std::string* error) {
    const auto it = o.find(key);
    // A missing key is no error: `v` keeps the default the caller put there.
    if (it == o.end()) return true;
    const std::string& s = it->second;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole value has to be consumed, so "640px" is refused rather than read as 640.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return fail(error, std::string("bad number for ") + key + ": '" + s + "'");
    return true;
}

bool onlyKeys(const std::map<std::string, std::string>& o, const std::set<std::string>& allowed, std::string* error) {
    for (const auto& [k, v] : o)
        if (!allowed.count(k)) return fail(error, "unknown option '" + k + "'");
    return true;
}

}  // namespace

std::optional<FrameSourceSpec> FrameSourceSpec::parse(std::string_view text, std::string* error) {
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
        // Without a comma the count is npos, which takes all of the rest as the device index.
        const std::string_view dev = rest.substr(0, comma);
        const auto r = std::from_chars(dev.data(), dev.data() + dev.size(), s.device);
        if (dev.empty() || r.ec != std::errc() || r.ptr != dev.data() + dev.size() || s.device < 0) {
            fail(error, "webcam needs a device index, got '" + std::string(dev) + "'");
            return std::nullopt;
        }
        if (comma != std::string_view::npos && !parseOptions(rest.substr(comma + 1), s.options, error)) return std::nullopt;
        if (!onlyKeys(s.options, {"width", "height"}, error)) return std::nullopt;
    } else if (kind == "video" || kind == "images") {
        s.kind = kind == "video" ? Kind::Video : Kind::Images;
        // Everything after the first colon is the path, so further colons and commas stay part of
        // it.
        s.path = std::string(rest);
        if (s.path.empty()) {
            fail(error, std::string(kind) + " needs a path");
            return std::nullopt;
        }
    } else if (kind == "generated") {
        s.kind = Kind::Generated;
        if (!parseOptions(rest, s.options, error)) return std::nullopt;
        if (!onlyKeys(s.options, {"seed", "frames", "scenario", "width", "height", "hfov", "target", "width-mm", "fps"}, error))
            return std::nullopt;
        // Checked here because open() dereferences the scenario lookup without testing it.
        if (s.options.count("scenario") && !scenarioFromName(s.options["scenario"])) {
            fail(error, "unknown scenario '" + s.options["scenario"] + "'");
            return std::nullopt;
        }
    } else {
        fail(error, "unknown frame source kind '" + std::string(kind) + "'");
        return std::nullopt;
    }
    return s;
}

std::unique_ptr<FrameSource> FrameSourceSpec::open(std::string* error) const {
    switch (kind) {
    case Kind::Webcam: {
        // Stays 0 x 0 unless the options name a width or height.
        cv::Size wanted;
        if (!number(options, "width", wanted.width, error) || !number(options, "height", wanted.height, error)) return nullptr;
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
        auto s = std::make_unique<ImageSequenceSource>(path, 30);
        if (!s->isOpen()) return fail(error, s->problem().empty() ? "no pictures at " + path : s->problem()), nullptr;
        return s;
    }
    case Kind::Generated: {
        SequenceOptions o;
        // Used when "width-mm" is absent; the page takes metres, so 210 becomes 0.21.
        double widthMm = 210;
        if (!number(options, "seed", o.seed, error) || !number(options, "frames", o.frames, error) ||
            !number(options, "width", o.size.width, error) || !number(options, "height", o.size.height, error) ||
            !number(options, "hfov", o.hfovDeg, error) || !number(options, "width-mm", widthMm, error) || !number(options, "fps", o.fps, error))
            return nullptr;
        if (const auto it = options.find("scenario"); it != options.end()) o.scenario = *scenarioFromName(it->second);
        GeneratedPage page;
        page.widthMetres = widthMm / 1000.0;
        // Without a target, page.master keeps its default value.
        if (const auto it = options.find("target"); it != options.end()) {
            auto picture = readPicture(it->second, cv::IMREAD_COLOR);
            if (!picture.ok()) return fail(error, "cannot read target " + picture.error), nullptr;
            page.master = picture.image;
        }
        // The density set next follows the picture's width within limits: 1280 pixels give 4000
        // per metre, 640 give 2000, 200 would give 625 and are raised to 1000, and 1920 are held
        // at 4000.
        o.pages.push_back(page);
        // Smaller pictures need less desk resolution.
        o.pixelsPerMetre = std::clamp(4000.0 * o.size.width / 1280.0, 1000.0, 4000.0);
        // An exception from building the sequence becomes a message and a null result, so callers
        // handle it like the other failures here.
        try {
            return std::make_unique<GeneratedSequenceSource>(o);
        } catch (const std::exception& e) {
            return fail(error, e.what()), nullptr;
        }
    }
    }
    return nullptr;
}

std::unique_ptr<FrameSource> openFrameSource(std::string_view spec, std::string* error) {
    const auto s = FrameSourceSpec::parse(spec, error);
    // If parsing failed, its message is already in `error` and nothing is opened.
    return s ? s->open(error) : nullptr;
}

}  // namespace pagepop::platform

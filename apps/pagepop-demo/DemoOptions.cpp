/*
 * Turns the command line into a DemoOptions, or into a reason why it cannot. parse starts from the
 * defaults and goes through the arguments once, left to right; the first mistake ends it and
 * nothing half-read is returned. When an option is repeated, the last one counts.
 */
#include "DemoOptions.hpp"

#include <cstdlib>
#include <limits>
#include <optional>
#include <string_view>

#include "engine/core/NumberText.hpp"

namespace pagepop::demo {

using engine::parseUnsigned;
using engine::parseWholeNumber;

// The defaults named in this text are written by hand and must follow the initial values in
// DemoOptions, such as 1280x720 and seed 7.
const char* DemoOptions::usage() {
    return "usage: pagepop-demo [options]\n"
           "  --scene NAME     colouring (default): the start page, then a child's coloured page\n"
           "                   coming into view, captured and worn by its model;\n"
           "                   animations: the UI animation showcase\n"
           "  --out DIR        where the video, key frames, capture and summary go (default out/demo)\n"
           "  --headless       render offscreen (default when there is no display)\n"
           "  --window         show a window (default when DISPLAY is set)\n"
           "  --frames N       stop after N frames (default: the whole run)\n"
           "  --seed N         seed of the colouring and the camera sequence (default 7)\n"
           "  --size WxH       picture and screen size (default 1280x720)\n"
           "  --assets DIR     the assets folder (default: the bundled one)\n"
           "  --help           this text\n";
}

std::optional<DemoOptions> DemoOptions::parse(int argc, const char* const* argv, std::string* error) {
    DemoOptions o;
    // Lets each error end parse in one statement; `error` may be null when the caller does not
    // want the reason.
    auto fail = [&](std::string why) -> std::optional<DemoOptions> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    // Starts at 1, since argv[0] is the program's name.
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        // Takes the next argument and moves `i` onto it, so the loop's own step then goes past it.
        // In "--seed 9 --window" it returns "9" and the loop goes on with "--window". At the end
        // of the line `i` stays put.
        auto value = [&]() -> std::optional<std::string_view> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string_view(argv[++i]);
        };
        if (a == "--help" || a == "-h") {
            // Parsing goes on after this, so a mistake further along still fails the whole line.
            o.help = true;
        } else if (a == "--headless") {
            o.display = Display::Headless;
        } else if (a == "--window") {
            o.display = Display::Window;
        } else if (a == "--out" || a == "--scene" || a == "--frames" || a == "--seed" || a == "--size" ||
                   a == "--assets") {
            const auto v = value();
            // An empty argument counts as missing, as an empty assets path would mean the bundled
            // ones.
            if (!v || v->empty()) return fail(std::string(a) + " needs a value");
            if (a == "--out") {
                o.out = std::string(*v);
            } else if (a == "--scene") {
                o.scene = std::string(*v);
                if (o.scene != "colouring" && o.scene != "animations")
                    return fail("--scene: unknown scene '" + o.scene + "' (colouring, animations)");
            } else if (a == "--frames") {
                // 0 is refused because in DemoOptions it stands for the whole run.
                const auto frames = parseWholeNumber(*v, 1, std::numeric_limits<std::int64_t>::max());
                if (!frames) return fail("--frames needs a whole number of at least 1");
                o.frames = *frames;
            } else if (a == "--seed") {
                const auto seed = parseUnsigned(*v);
                if (!seed) return fail("--seed needs a whole number");
                o.seed = *seed;
            } else if (a == "--size") {
                // "1280x720" is split at position 4 into "1280" and "720". Without an "x" both
                // halves stay empty and share the one message below.
                const auto x = v->find('x');
                const auto w = x == std::string_view::npos ? std::nullopt : parseWholeNumber(v->substr(0, x), 64, 4096);
                const auto h = x == std::string_view::npos ? std::nullopt : parseWholeNumber(v->substr(x + 1), 64, 4096);
                if (!w || !h) return fail("--size needs WxH between 64 and 4096, e.g. 1280x720");
                // The range check to 4096 makes the narrowing to int harmless.
                o.width = static_cast<int>(*w);
                o.height = static_cast<int>(*h);
            } else {
                o.assets = std::string(*v);
            }
        } else {
            return fail("unknown option '" + std::string(a) + "'");
        }
    }
    return o;
}

}  // namespace pagepop::demo

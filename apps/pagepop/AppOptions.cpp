/*
 * Turns the command line into the options that the app's session is started with. The arguments
 * are walked once from left to right into a single options object, so the last of a repeated
 * option wins, and the first one that cannot be accepted ends the parse with a reason. Numbers are
 * checked against their ranges here, while paths and the camera source are kept as plain text. The
 * default running time is settled last, because it depends on what else was given.
 */
#include "AppOptions.hpp"

#include <limits>
#include <optional>
#include <string_view>

#include "engine/core/NumberText.hpp"

namespace pagepop::apps {

using engine::parseWholeNumber;

// The figures in this text are typed by hand: the 20 seconds repeats `kDefaultSeconds`, so a
// change to one needs the other.
const char* AppOptions::usage() {
    return "usage: pagepop [options]\n"
           "  --source SPEC     the camera picture: video:FILE, images:FOLDER_OR_PATTERN, webcam:N\n"
           "                    (default: the configured camera, else the bundled sample video)\n"
           "  --settings FILE   the settings file (default $PAGEPOP_SETTINGS, else\n"
           "                    $XDG_CONFIG_HOME/pagepop/settings.toml; made on the first run)\n"
           "  --headless        no window (default when there is no display)\n"
           "  --window          a window (default when there is a display)\n"
           "  --script FILE     play a session script of timed input (docs/app.md)\n"
           "  --shots DIR       where the script's screenshots go (default out/pagepop)\n"
           "  --seconds N       headless without a script: stop after N seconds (default 20)\n"
           "  --size WxH        the window's size (default 1280x720)\n"
           "  --assets DIR      the assets folder (default: the bundled one)\n"
           "  --help            this text\n"
           "Escape or closing the window ends PagePop.\n";
}

std::optional<AppOptions> AppOptions::parse(int argc, const char* const* argv, std::string* error) {
    AppOptions o;
    // Lets each failure be a single return. A caller that passes a null `error` still gets
    // nullopt, just without the reason.
    auto fail = [&](std::string why) -> std::optional<AppOptions> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    using Display = app::AppSessionOptions::Display;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--help" || a == "-h") {
            // Parsing goes on after this, so `--help --bogus` still fails on the second argument.
            o.help = true;
        } else if (a == "--headless") {
            o.session.display = Display::Headless;
        } else if (a == "--window") {
            o.session.display = Display::Window;
        } else if (a == "--source" || a == "--settings" || a == "--script" || a == "--shots" || a == "--seconds" ||
                   a == "--size" || a == "--assets") {
            if (i + 1 >= argc || std::string_view(argv[i + 1]).empty()) return fail(std::string(a) + " needs a value");
            // Moving `i` onto the value keeps the loop from reading it as an option on the next
            // turn.
            const std::string_view v = argv[++i];
            if (a == "--source") {
                o.session.source = std::string(v);
            } else if (a == "--settings") {
                o.session.settingsFile = std::string(v);
            } else if (a == "--script") {
                o.session.script = std::string(v);
            } else if (a == "--shots") {
                o.session.shots = std::string(v);
            } else if (a == "--seconds") {
                // The lower bound of 1 keeps 0 free to mean "no time given" in the test after the
                // loop; the upper bound lets the result fit the cast to int.
                const auto s = parseWholeNumber(v, 1, std::numeric_limits<int>::max());
                if (!s) return fail("--seconds needs a whole number of at least 1");
                o.session.seconds = static_cast<int>(*s);
            } else if (a == "--size") {
                const auto x = v.find('x');
                // Split at the first x: in "1280x720" it is at index 4, giving "1280" and "720".
                // Without an x both halves are nullopt, so one message covers every bad size.
                const auto w = x == std::string_view::npos ? std::nullopt : parseWholeNumber(v.substr(0, x), 64, 4096);
                const auto h = x == std::string_view::npos ? std::nullopt : parseWholeNumber(v.substr(x + 1), 64, 4096);
                if (!w || !h) return fail("--size needs WxH between 64 and 4096, e.g. 1280x720");
                o.session.width = static_cast<int>(*w);
                o.session.height = static_cast<int>(*h);
            } else {
                o.session.assets = std::string(v);
            }
        } else {
            return fail("unknown option '" + std::string(a) + "'");
        }
    }
    // Done after the loop because `--script` may follow `--seconds` or be absent. The display is
    // not looked at, so a windowed run carries the default too.
    if (o.session.script.empty() && o.session.seconds == 0) o.session.seconds = kDefaultSeconds;
    return o;
}

}  // namespace pagepop::apps

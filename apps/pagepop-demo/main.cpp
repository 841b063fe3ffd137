// PagePop's demo: the colouring road on a generated camera sequence, or the UI animations.
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "ColouringDemo.hpp"
#include "DemoConsole.hpp"
#include "DemoOptions.hpp"
#include "app/animation/Showcase.hpp"
#include "content/GeneratedSequenceSource.hpp"
#include "engine/core/Usage.hpp"

namespace {

using pagepop::demo::DemoOptions;

// `--scene animations`: the animation showcase.
int runAnimations(const DemoOptions& o) {
    std::error_code ec;
    // A folder that already exists leaves `ec` clear, so a second run passes. The folder must be
    // there before the console is given a log path inside it.
    std::filesystem::create_directories(o.out, ec);
    if (ec) {
        std::cerr << "pagepop-demo: cannot make the output folder " << o.out << ": " << ec.message() << "\n";
        return 1;
    }
    pagepop::demo::DemoConsole console(o.out / "animations.log");
    pagepop::app::ShowcaseOptions s;
    // Automatic turns headless only when neither variable is set; one that is set but empty still
    // counts as a display.
    s.headless = o.display == DemoOptions::Display::Headless ||
                 (o.display == DemoOptions::Display::Automatic && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"));
    s.video = o.out / "animations.mp4";
    // The showcase scene of the assets folder given, like every other scene of the demo.
    if (!o.assets.empty()) s.scene = o.assets / "scenes" / "animations.json";
    // Frames are counted at 30 a second: 90 frames become 3 seconds. Zero or less keeps the
    // showcase's own length.
    if (o.frames > 0) s.seconds = static_cast<float>(o.frames) / 30.0f;
    console.say("PagePop demo: the UI animations, one card each, played by a script of button presses");
    const int status = pagepop::app::runAnimationShowcase(s);
    if (console.logging())
        console.say("the app's log is " + (o.out / "animations.log").string() + " (" + std::to_string(console.warnings()) +
                    " warnings, " + std::to_string(console.errors()) + " errors)");
    // The video is named only after a headless run that returned 0; a windowed run ends without
    // this line.
    if (status == 0 && s.headless) console.say("done: watch " + s.video.string() + " (in " + o.out.string() + "/)");
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    pagepop::platform::installGeneratedSources();
    const pagepop::engine::Usage usage("pagepop-demo", DemoOptions::usage());
    // Answered before parsing, so a help request found here does not depend on the other options
    // being valid.
    if (pagepop::engine::Usage::asked(argc, argv)) return usage.help();
    std::string error;
    const auto options = DemoOptions::parse(argc, argv, &error);
    if (!options) return usage.refuse(error);
    if (options->help) return usage.help();
    try {
        // Every other scene name goes to the colouring demo. Standard exceptions from either scene
        // end as status 1.
        if (options->scene == "animations") return runAnimations(*options);
        return pagepop::demo::runColouringDemo(*options);
    } catch (const std::exception& e) {
        std::cerr << "pagepop-demo: " << e.what() << "\n";
        return 1;
    }
}

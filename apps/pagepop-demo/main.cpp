// PagePop's demo: the colouring road on a generated camera sequence, or the UI animations.
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "ColouringDemo.hpp"
#include "DemoOptions.hpp"

#if __has_include("app/animation/Showcase.hpp")
#include "app/animation/Showcase.hpp"
#define PAGEPOP_DEMO_HAS_ANIMATIONS 1
#else
#define PAGEPOP_DEMO_HAS_ANIMATIONS 0
#endif

namespace {

using pagepop::demo::DemoOptions;

// `--scene animations`: the animation showcase, when this build has it.
int runAnimations(const DemoOptions& o) {
#if PAGEPOP_DEMO_HAS_ANIMATIONS
    pagepop::app::ShowcaseOptions s;
    s.headless = o.display == DemoOptions::Display::Headless ||
                 (o.display == DemoOptions::Display::Automatic && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"));
    s.video = o.out / "animations.mp4";
    if (o.frames > 0) s.seconds = static_cast<float>(o.frames) / 30.0f;
    return pagepop::app::runAnimationShowcase(s);
#else
    (void)o;
    std::cerr << "pagepop-demo: the animation showcase is not part of this build\n";
    return 2;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    const auto options = DemoOptions::parse(argc, argv, &error);
    if (!options) {
        std::cerr << "pagepop-demo: " << error << "\n" << DemoOptions::usage();
        return 2;
    }
    if (options->help) {
        std::cout << DemoOptions::usage();
        return 0;
    }
    try {
        if (options->scene == "animations") return runAnimations(*options);
        return pagepop::demo::runColouringDemo(*options);
    } catch (const std::exception& e) {
        std::cerr << "pagepop-demo: " << e.what() << "\n";
        return 1;
    }
}

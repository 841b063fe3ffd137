/*
 * Plays the animation showcase into a video or in a window. The headless path loads the scene,
 * turns its script into taps, runs the host for a fixed number of frames and passes each one to
 * the video writer. The window path connects the host's input instead and runs until the host
 * returns. Both load the scene before making the host, which takes its size from it. Exceptions
 * from either path are logged and become the result 1.
 */
#include "app/animation/Showcase.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <string>

#include "app/animation/ShowcaseScene.hpp"
#include "engine/core/Engine.hpp"
#include "engine/core/Log.hpp"
#include "engine/input/InputSystem.hpp"
#include "engine/input/ScriptedInput.hpp"
#include "engine/host/AppHost.hpp"
#include "engine/host/VideoWriter.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/UiRaycast.hpp"

namespace pagepop::app {

using namespace pagepop::engine;

namespace {

std::int64_t frameAt(double seconds, double fps) { return std::llround(seconds * fps); }

// Taps the script's buttons at their centres, one frame down and the next up, each in the
// frame its time falls in (or the first free one after a tap still lifting).
void writeTaps(const ShowcaseScene& scene, ScriptedInput& input) {
    // A tap takes two frames. At 60 frames a second, presses at 1.0 s and 1.01 s fall in frames 60
    // and 61; the first occupies both, so the second moves to 62.
    std::int64_t frame = 0;  // the frame being written
    for (const ShowcaseScene::Press& press : scene.script()) {
        const Button* button = scene.button(press.button);
        // A press whose button can't be found uses up no frames.
        if (!button) continue;
        const std::int64_t due = std::max(frameAt(press.at, scene.frameRate()), frame);
        if (due > frame) input.next(static_cast<int>(due - frame));
        const Vec2 centre = button->getComponent<RectTransform>()->screenRect().center();
        input.tap(centre);  // down now; up in the frame after
        input.next();
        frame = due + 2;
    }
}

int runHeadless(Engine& engine, const ShowcaseOptions& options, const std::filesystem::path& file) {
    const ShowcaseScene scene = ShowcaseScene::load(engine, file);
    AppHostOptions ho;
    ho.width = scene.width();
    ho.height = scene.height();
    ho.title = "PagePop animations";
    ho.mode = ContextMode::Headless;
    // Animation time advances by one video frame per rendered frame, however long rendering takes,
    // so the playback speed is right.
    ho.fixedDeltaTime = static_cast<float>(1.0 / scene.frameRate());
    AppHost host(engine, ho);  // its renderer sets the screen size the slides measure

    InputSystem input;
    input.install(engine);
    input.setUiPicker([&engine](Vec2 screen) { return UiRaycast::targetAt(engine, screen); });
    ScriptedInput taps;
    writeTaps(scene, taps);
    input.setSource(&taps);

    VideoWriter video(options.video, scene.width(), scene.height(), scene.frameRate());
    host.setFrameHook([&](const Texture& frame, std::int64_t) { video.write(frame); });
    const float seconds = options.seconds > 0 ? options.seconds : scene.duration();
    // Rounding may give 0, as for 0.01 s at 30 frames a second, hence the minimum of one frame.
    const std::int64_t frames = std::max<std::int64_t>(1, frameAt(seconds, scene.frameRate()));
    host.run(frames);
    input.uninstall();
    const bool written = video.close();
    if (!written) {
        Log::error("animation showcase: the video " + options.video.string() + " was not written completely");
        return 1;
    }
    Log::info("animation showcase: " + std::to_string(video.framesWritten()) + " frames written to " +
              options.video.string());
    return 0;
}

int runWindow(Engine& engine, const std::filesystem::path& file) {
    const ShowcaseScene scene = ShowcaseScene::load(engine, file);
    AppHostOptions ho;
    ho.width = scene.width();
    ho.height = scene.height();
    ho.title = "PagePop animations";
    ho.mode = ContextMode::Window;
    AppHost host(engine, ho);
    if (!host.hasWindow()) {
        Log::error("animation showcase: no window could be opened");
        return 1;
    }
    InputSystem input;
    input.install(engine);
    host.connectInput(&input);
    host.run();
    // The input system is declared after the host and so destroyed before it; the host must let go
    // of the pointer first.
    host.connectInput(nullptr);
    input.uninstall();
    return 0;
}

}  // namespace

int runAnimationShowcase(const ShowcaseOptions& options) {
    const std::filesystem::path file = options.scene.empty() ? ShowcaseScene::defaultFile() : options.scene;
    try {
        Engine engine;
        return options.headless ? runHeadless(engine, options, file) : runWindow(engine, file);
    } catch (const std::exception& e) {
        Log::error(std::string("animation showcase: ") + e.what());
        return 1;
    }
}

}  // namespace pagepop::app

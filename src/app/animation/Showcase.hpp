#pragma once
#include <filesystem>

namespace pagepop::app {

// How to run the animation showcase (see ShowcaseScene for the scene file).
struct ShowcaseOptions {
    // The scene file; empty: assets/scenes/animations.json (ShowcaseScene::defaultFile()).
    std::filesystem::path scene;
    // Headless: plays the file's script of button presses at its frame rate and writes the
    // frames to `video`. Otherwise a window, driven by the mouse, until it is closed.
    bool headless = true;
    std::filesystem::path video = "animations.mp4";
    // Length of a headless run in seconds; 0: the file's duration.
    float seconds = 0.0f;
};

// Runs the showcase. 0 on success; 1 when the scene, the renderer, the window or the video
// fails (the reason goes to the log).
int runAnimationShowcase(const ShowcaseOptions& options);

}  // namespace pagepop::app

#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/core/Engine.hpp"
#include "engine/host/OpenContext.hpp"
#include "engine/gl/GlRenderer.hpp"

namespace pagepop::engine {

class InputSink;
class InputSystem;

struct AppHostOptions {
    int width = 1280;
    int height = 720;
    std::string title = "PagePop";
    ContextMode mode = ContextMode::Automatic;
    // Seconds each frame advances; 0 measures wall-clock time between frames. A fixed step
    // makes headless runs repeat exactly.
    float fixedDeltaTime = 0.0f;
    // The longest measured step, so a stall does not throw the scene far ahead.
    float maxDeltaTime = 0.25f;
};

// Runs an engine on screen or headless: makes the GL context (a window when there is a
// display, else EGL) and the renderer (installed as the engine's render step), then runs
// frames: window events -> before-frame hook -> engine.runFrame(dt) -> frame hook -> present.
// Minimising the window pauses the engine's components (onPause(true)); restoring it resumes them.
// The engine must outlive the host.
class AppHost {
public:
    using FrameHook = std::function<void(const Texture& frame, std::int64_t frameIndex)>;
    using BeforeFrame = std::function<void(std::int64_t frameIndex)>;

    // Throws std::runtime_error when the context or the renderer cannot be made.
    explicit AppHost(Engine& engine, AppHostOptions options = {});
    ~AppHost();
    AppHost(const AppHost&) = delete;
    AppHost& operator=(const AppHost&) = delete;

    [[nodiscard]] GlContext& context() { return *context_; }
    [[nodiscard]] GlRenderer& renderer() { return *renderer_; }
    [[nodiscard]] bool hasWindow() const { return context_->hasWindow(); }
    [[nodiscard]] const AppHostOptions& options() const { return options_; }

    // Window events go into `input` (the left mouse button is pointer 0); its world picker
    // becomes pickCollider through the main camera. Null disconnects. Not owned; it must
    // outlive the connection.
    void connectInput(InputSystem* input);
    // Or raw window events to a sink of one's own. Not owned.
    void setInputSink(InputSink* sink);

    // Called before each frame (scripted input, a demo's timeline).
    void setBeforeFrame(BeforeFrame hook) { beforeFrame_ = std::move(hook); }
    // Called after each frame with the frame as rendered (RGB, row 0 at the bottom), e.g.
    // to write a video. The screen is read only while a hook is set.
    void setFrameHook(FrameHook hook) { frameHook_ = std::move(hook); }

    // One frame. False, without running it, once the window was closed or stop() called.
    bool step();
    // Frames until the window closes or stop() is called, or `maxFrames` have run (0: no
    // limit). Returns the number run.
    std::int64_t run(std::int64_t maxFrames = 0);
    void stop() { stopped_ = true; }
    [[nodiscard]] std::int64_t framesRun() const { return frames_; }

private:
    float nextDelta();

    Engine& engine_;
    AppHostOptions options_;
    std::unique_ptr<GlContext> context_;
    std::unique_ptr<GlRenderer> renderer_;
    InputSystem* input_ = nullptr;
    BeforeFrame beforeFrame_;
    FrameHook frameHook_;
    std::chrono::steady_clock::time_point last_;
    bool started_ = false;
    bool stopped_ = false;
    bool iconified_ = false;
    std::int64_t frames_ = 0;
};

}  // namespace pagepop::engine

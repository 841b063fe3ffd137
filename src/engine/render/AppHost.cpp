/*
 * Runs the engine frame by frame in a window, tying the GL context, renderer and input system
 * together. Window events reach the input system through a bridge sink that the context points to,
 * and screen points are matched to colliders by a callback that captures the host. Input must
 * therefore be disconnected before the host goes.
 */
#include "engine/render/AppHost.hpp"

#include <algorithm>

#include "engine/input/InputSink.hpp"
#include "engine/input/InputSystem.hpp"
#include "engine/render/Picking.hpp"

namespace pagepop {
namespace {

// Window events into the input system: the left button is the one pointer a mouse has.
class InputSystemBridge : public InputSink {
public:
    explicit InputSystemBridge(InputSystem& input) : input_(input) {}

    void mouseButton(int button, bool pressed, Vec2 position) override {
        if (button != 0) return;
        if (pressed)
            input_.pointerDown(0, position);
        else
            input_.pointerUp(0, position);
    }
    void cursorMoved(Vec2 position) override { input_.pointerMove(0, position); }
    void key(Key key, bool pressed, bool /*repeat*/, std::uint32_t /*modifiers*/) override {
        if (pressed) input_.key(key);
    }
    void character(char32_t codePoint) override { input_.text(codePoint); }

private:
    InputSystem& input_;
};

}  // namespace

AppHost::AppHost(Engine& engine, AppHostOptions options)
    : engine_(engine),
      options_(std::move(options)),
      context_(GlContext::create(options_.mode, options_.width, options_.height, options_.title)),
      renderer_(std::make_unique<GlRenderer>(*context_, options_.width, options_.height)) {
    renderer_->install(engine_);
}

AppHost::~AppHost() {
    // Disconnecting still asks the renderer for its size, so it comes before the reset.
    connectInput(nullptr);
    renderer_.reset();
}

void AppHost::connectInput(InputSystem* input) {
    if (input_) input_->setWorldPicker(nullptr);
    input_ = input;
    if (!input) {
        setInputSink(nullptr);
        return;
    }
    input->setWorldPicker([this](Vec2 screen) { return pickCollider(engine_, screen); });
    auto bridge = std::make_unique<InputSystemBridge>(*input);
    // The context switches to the new bridge before the assignment below destroys the old one, so
    // it does not point at a dead sink in between.
    context_->setInputSink(bridge.get(), renderer_->width(), renderer_->height());
    bridge_ = std::move(bridge);
}

void AppHost::setInputSink(InputSink* sink) {
    context_->setInputSink(sink, renderer_->width(), renderer_->height());
    if (sink != bridge_.get()) bridge_.reset();
}

float AppHost::nextDelta() {
    const auto now = std::chrono::steady_clock::now();
    // The first frame has no earlier time to measure from and gets 0. With maxDeltaTime at 0.1, a
    // stall of 2 seconds is passed on as 0.1.
    const float measured = started_ ? std::chrono::duration<float>(now - last_).count() : 0.0f;
    last_ = now;
    started_ = true;
    if (options_.fixedDeltaTime > 0.0f) return options_.fixedDeltaTime;
    return std::clamp(measured, 0.0f, options_.maxDeltaTime);
}

bool AppHost::step() {
    if (stopped_) return false;
    context_->pollEvents();
    if (context_->closeRequested()) {
        stopped_ = true;
        return false;
    }
    if (beforeFrame_) beforeFrame_(frames_);
    engine_.runFrame(nextDelta());
    // The pixels are read before present(), and both hooks see the same index because frames_ goes
    // up last.
    if (frameHook_) frameHook_(renderer_->readFrame(), frames_);
    renderer_->present();
    ++frames_;
    return true;
}

std::int64_t AppHost::run(std::int64_t maxFrames) {
    std::int64_t ran = 0;
    while ((maxFrames <= 0 || ran < maxFrames) && step()) ++ran;
    return ran;
}

}  // namespace pagepop

/*
 * Ties the engine, the GL context and the renderer into a frame loop. run() repeats step(), which
 * polls the window, passes on a change of minimised state, runs one engine frame and presents it.
 * The connected input system receives window events from the context and calls back into the host
 * for picking.
 */
#include "engine/host/AppHost.hpp"

#include <algorithm>

#include "engine/input/InputSystem.hpp"
#include "engine/render/Picking.hpp"
#include "engine/ui/UiDrawList.hpp"
#include "engine/ui/UiRaycast.hpp"

namespace pagepop::engine {

// The members initialise in declaration order: the context reads the stored options, as the
// parameter has been moved from, and the renderer needs the finished context.
AppHost::AppHost(Engine& engine, AppHostOptions options)
    : engine_(engine),
      options_(std::move(options)),
      context_(openContext(options_.mode, options_.width, options_.height, options_.title)),
      renderer_(std::make_unique<GlRenderer>(*context_, options_.width, options_.height)) {
    renderer_->setUiSource(collectUiDrawList);
    renderer_->install(engine_);
}

AppHost::~AppHost() {
    // The pickers capture this host, so they must be cleared before it goes.
    connectInput(nullptr);
    renderer_.reset();
}

void AppHost::connectInput(InputSystem* input) {
    if (input_) {
        input_->setUiPicker(nullptr);
        input_->setWorldPicker(nullptr);
    }
    input_ = input;
    if (input) {
        input->setUiPicker([this](Vec2 screen) { return UiRaycast::targetAt(engine_, screen); });
        input->setWorldPicker([this](Vec2 screen) { return pickCollider(engine_, screen); });
    }
    setInputSink(input);
}

void AppHost::setInputSink(InputSink* sink) { context_->setInputSink(sink); }

float AppHost::nextDelta() {
    const auto now = std::chrono::steady_clock::now();
    // The first frame measures 0. Later, a 2 s stall gives 0.25 with the default maximum, while a
    // fixed step is returned unclamped.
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
    if (const bool iconified = context_->iconified(); iconified != iconified_) {
        iconified_ = iconified;
        engine_.setPaused(iconified);
    }
    if (beforeFrame_) beforeFrame_(frames_);
    engine_.runFrame(nextDelta());
    // Both hooks see the same index, because frames_ rises only after present().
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

}  // namespace pagepop::engine

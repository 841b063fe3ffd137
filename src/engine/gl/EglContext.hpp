#pragma once
#include "engine/gl/GlContext.hpp"

namespace pagepop::engine {

// A headless OpenGL 3.3 core context through EGL: Mesa's surfaceless platform first, then
// the default display with a 1 x 1 pbuffer. Needs no display server; on a machine without
// a GPU Mesa renders in software (llvmpipe).
class EglContext : public GlContext {
public:
    // Throws std::runtime_error when no context can be made.
    EglContext(int width, int height);
    ~EglContext() override;
    EglContext(const EglContext&) = delete;
    EglContext& operator=(const EglContext&) = delete;

    void makeCurrent() override;
    [[nodiscard]] bool hasWindow() const override { return false; }
    [[nodiscard]] int framebufferWidth() const override { return width_; }
    [[nodiscard]] int framebufferHeight() const override { return height_; }

private:
    void* display_ = nullptr;
    void* context_ = nullptr;
    void* surface_ = nullptr;  // only on the pbuffer path
    int width_;
    int height_;
};

}  // namespace pagepop::engine

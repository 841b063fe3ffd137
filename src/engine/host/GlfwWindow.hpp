#pragma once
#include <memory>
#include <string>

#include "engine/math/Vec2.hpp"
#include "engine/gl/GlContext.hpp"

struct GLFWwindow;

namespace pagepop::engine {

class XiTouchInput;

// A desktop window with an OpenGL 3.3 core context through GLFW. Mouse, keyboard and text
// events go to the input sink, with positions mapped from window coordinates (top-left,
// y down) to screen pixels of the rendered frame (bottom-left, y up). Control+V pastes the
// clipboard's text into the sink. On X11 a touch screen's fingers and touchpad pinches
// come through XiTouchInput.
class GlfwWindow : public GlContext {
public:
    // Throws std::runtime_error when GLFW or the window cannot be made.
    GlfwWindow(int width, int height, const std::string& title);
    ~GlfwWindow() override;
    GlfwWindow(const GlfwWindow&) = delete;
    GlfwWindow& operator=(const GlfwWindow&) = delete;

    void makeCurrent() override;
    [[nodiscard]] bool hasWindow() const override { return true; }
    [[nodiscard]] int framebufferWidth() const override;
    [[nodiscard]] int framebufferHeight() const override;
    void pollEvents() override;
    [[nodiscard]] bool closeRequested() const override;
    [[nodiscard]] bool iconified() const override { return iconified_; }
    void swapBuffers() override;
    void setInputSink(InputSink* sink) override { sink_ = sink; }
    // Whether touches and touchpad pinches are read (X11 with the input extension 2.2).
    [[nodiscard]] bool readsTouches() const { return touch_ != nullptr; }
    // The X11 window id (0 elsewhere).
    [[nodiscard]] unsigned long x11Window() const;

private:
    // Window coordinates to screen pixels.
    [[nodiscard]] Vec2 toFrame(double x, double y) const;

    GLFWwindow* window_ = nullptr;
    InputSink* sink_ = nullptr;
    bool iconified_ = false;
    std::unique_ptr<XiTouchInput> touch_;

    friend struct GlfwCallbacks;
};

}  // namespace pagepop::engine

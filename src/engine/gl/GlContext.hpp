#pragma once

namespace pagepop::engine {

class InputSink;

// An OpenGL 3.3 core context, current on the thread that made it. The renderer draws into
// its own framebuffer object either way; a window shows that frame on present.
class GlContext {
public:
    virtual ~GlContext() = default;

    // Makes the context current on the calling thread.
    virtual void makeCurrent() = 0;
    [[nodiscard]] virtual bool hasWindow() const = 0;
    // The window's drawable size in pixels; the requested size when headless.
    [[nodiscard]] virtual int framebufferWidth() const = 0;
    [[nodiscard]] virtual int framebufferHeight() const = 0;
    // Delivers pending window events (to the input sink, if any). Nothing when headless.
    virtual void pollEvents() {}
    // True once the user asked to close the window.
    [[nodiscard]] virtual bool closeRequested() const { return false; }
    // True while the window is minimised.
    [[nodiscard]] virtual bool iconified() const { return false; }
    // Shows the default framebuffer. Nothing when headless.
    virtual void swapBuffers() {}
    // Where window events go, with positions mapped to screen pixels (Screen size) from the
    // bottom-left corner. Null stops delivery.
    virtual void setInputSink(InputSink* /*sink*/) {}
};

}  // namespace pagepop::engine

#pragma once
#include "engine/gl/GlContext.hpp"

#include <memory>
#include <string>

namespace pagepop::engine {

enum class ContextMode {
    // A window when DISPLAY (or WAYLAND_DISPLAY) is set, else headless.
    Automatic,
    Headless,
    Window,
};

// Makes a context of `width` x `height`: a window titled `title`, or headless through EGL.
// Throws std::runtime_error when the mode asked for cannot be made.
[[nodiscard]] std::unique_ptr<GlContext> openContext(ContextMode mode, int width, int height, const std::string& title);
// Whether Automatic means a window here (a display is set).
[[nodiscard]] bool displayAvailable();

}  // namespace pagepop::engine

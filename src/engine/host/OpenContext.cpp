/*
 * Chooses between a desktop window and a headless EGL context; only Automatic looks at the
 * environment, so an explicit Window is tried even without a display.
 */
#include "engine/host/OpenContext.hpp"

#include <cstdlib>

#include "engine/gl/EglContext.hpp"
#include "engine/host/GlfwWindow.hpp"

namespace pagepop::engine {

bool displayAvailable() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as no display.
    return (x11 && *x11) || (wayland && *wayland);
}

std::unique_ptr<GlContext> openContext(ContextMode mode, int width, int height, const std::string& title) {
    if (mode == ContextMode::Window || (mode == ContextMode::Automatic && displayAvailable()))
        return std::make_unique<GlfwWindow>(width, height, title);
    return std::make_unique<EglContext>(width, height);
}

}  // namespace pagepop::engine

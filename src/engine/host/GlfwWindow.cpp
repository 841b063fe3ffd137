/*
 * Opens a GLFW window with an OpenGL 3.3 core context and turns its events into InputSink calls.
 * pollEvents() makes GLFW run the static callbacks, which find their GlfwWindow through the user
 * pointer and pass events to sink_; touches are polled separately afterwards. Pointer positions go
 * through toFrame(), so the sink sees frame pixels whatever the window's size. Windows share one
 * GLFW initialisation, counted under a mutex: the first starts the library and the last one gone
 * terminates it.
 */
#include "engine/host/GlfwWindow.hpp"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <mutex>
#include <stdexcept>

#include "engine/input/InputSink.hpp"
#include "engine/render/Screen.hpp"
#include "engine/host/XiTouchInput.hpp"

// Last: the X11 headers define macros (None, Bool, Status) that clash with ordinary names.
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

namespace pagepop::engine {
namespace {

// Guards glfwUsers together with the start and shutdown it decides, so that one window closing
// cannot terminate GLFW while another is opening.
std::mutex glfwMutex;
int glfwUsers = 0;

// Covers the editing and navigation keys only. Letters and digits come out as Key::Unknown here;
// their text reaches the sink through the character callback.
Key mapKey(int key) {
    switch (key) {
        case GLFW_KEY_BACKSPACE: return Key::Backspace;
        case GLFW_KEY_DELETE: return Key::Delete;
        case GLFW_KEY_LEFT: return Key::Left;
        case GLFW_KEY_RIGHT: return Key::Right;
        case GLFW_KEY_UP: return Key::Up;
        case GLFW_KEY_DOWN: return Key::Down;
        case GLFW_KEY_HOME: return Key::Home;
        case GLFW_KEY_END: return Key::End;
        case GLFW_KEY_ENTER:
        case GLFW_KEY_KP_ENTER: return Key::Enter;
        case GLFW_KEY_TAB: return Key::Tab;
        case GLFW_KEY_ESCAPE: return Key::Escape;
        default: return Key::Unknown;
    }
}

// Translates bit by bit, so combinations survive: Shift with Control gives ModShift | ModControl.
// Other GLFW bits, such as Caps Lock, are dropped.
std::uint32_t mapModifiers(int mods) {
    std::uint32_t out = 0;
    if (mods & GLFW_MOD_SHIFT) out |= ModShift;
    if (mods & GLFW_MOD_CONTROL) out |= ModControl;
    if (mods & GLFW_MOD_ALT) out |= ModAlt;
    if (mods & GLFW_MOD_SUPER) out |= ModSuper;
    return out;
}

// Null until the constructor has set the user pointer, hence the check in each callback.
GlfwWindow* owner(GLFWwindow* w) { return static_cast<GlfwWindow*>(glfwGetWindowUserPointer(w)); }

}  // namespace

// Static entry points GLFW calls back into; they reach the window through its user pointer.
struct GlfwCallbacks {
    static void mouseButton(GLFWwindow* w, int button, int action, int /*mods*/) {
        GlfwWindow* self = owner(w);
        if (!self || !self->sink_ || action == GLFW_REPEAT) return;
        double x = 0, y = 0;
        // GLFW passes no position with a button event, so the cursor is asked for it here;
        // scroll() does the same.
        glfwGetCursorPos(w, &x, &y);
        self->sink_->mouseButton(button, action == GLFW_PRESS, self->toFrame(x, y));
    }
    static void cursor(GLFWwindow* w, double x, double y) {
        GlfwWindow* self = owner(w);
        if (self && self->sink_) self->sink_->cursorMoved(self->toFrame(x, y));
    }
    static void scroll(GLFWwindow* w, double dx, double dy) {
        GlfwWindow* self = owner(w);
        if (!self || !self->sink_) return;
        double x = 0, y = 0;
        glfwGetCursorPos(w, &x, &y);
        self->sink_->scrolled({static_cast<float>(dx), static_cast<float>(dy)}, self->toFrame(x, y));
    }
    static void key(GLFWwindow* w, int key, int /*scancode*/, int action, int mods) {
        GlfwWindow* self = owner(w);
        if (!self || !self->sink_) return;
        // Control+V becomes a paste instead of a key press, and holding it pastes again on each
        // repeat. The release falls through and reaches the sink as Key::Unknown.
        if (key == GLFW_KEY_V && (mods & GLFW_MOD_CONTROL) && action != GLFW_RELEASE) {
            // GLFW returns null when the clipboard is empty or holds no text; then nothing is
            // pasted, but the key press is still swallowed.
            if (const char* text = glfwGetClipboardString(w)) self->sink_->paste(text);
            return;
        }
        self->sink_->key(mapKey(key), action != GLFW_RELEASE, action == GLFW_REPEAT, mapModifiers(mods));
    }
    static void iconify(GLFWwindow* w, int iconified) {
        // Needs no sink: the state is recorded even while no input is connected, and the host
        // reads it after polling.
        if (GlfwWindow* self = owner(w)) self->iconified_ = iconified == GLFW_TRUE;
    }
    static void character(GLFWwindow* w, unsigned int codePoint) {
        GlfwWindow* self = owner(w);
        if (self && self->sink_) self->sink_->character(static_cast<char32_t>(codePoint));
    }
};

GlfwWindow::GlfwWindow(int width, int height, const std::string& title) {
    std::lock_guard lock(glfwMutex);
    // Only the first user calls glfwInit(). The count is raised after it succeeds, so a failed
    // start leaves it at 0 and the next window tries again.
    if (glfwUsers == 0 && glfwInit() != GLFW_TRUE) {
        const char* why = nullptr;
        glfwGetError(&why);
        throw std::runtime_error(std::string("GLFW could not start: ") + (why ? why : "unknown error"));
    }
    ++glfwUsers;
    // Hints apply to windows created after them, so they must be set before glfwCreateWindow().
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_DEPTH_BITS, 0);  // the renderer draws into its own framebuffer
    window_ = glfwCreateWindow(width, height, title.c_str(), nullptr, nullptr);
    if (!window_) {
        const char* why = nullptr;
        glfwGetError(&why);
        if (--glfwUsers == 0) glfwTerminate();
        throw std::runtime_error(std::string("could not open a window: ") + (why ? why : "unknown error"));
    }
    glfwSetWindowUserPointer(window_, this);
    glfwSetMouseButtonCallback(window_, &GlfwCallbacks::mouseButton);
    glfwSetCursorPosCallback(window_, &GlfwCallbacks::cursor);
    glfwSetScrollCallback(window_, &GlfwCallbacks::scroll);
    glfwSetKeyCallback(window_, &GlfwCallbacks::key);
    glfwSetCharCallback(window_, &GlfwCallbacks::character);
    glfwSetWindowIconifyCallback(window_, &GlfwCallbacks::iconify);
    // The swap interval belongs to the current context, so this must come before
    // glfwSwapInterval(), which makes each buffer swap wait for a screen refresh.
    glfwMakeContextCurrent(window_);
    glfwSwapInterval(1);
    // GLFW reports no touches; a touch screen's fingers and touchpad pinches come from the
    // X input extension on a connection of our own.
    if (Display* display = glfwGetX11Display())
        touch_ = XiTouchInput::attach(DisplayString(display), glfwGetX11Window(window_));
}

GlfwWindow::~GlfwWindow() {
    // The touch input was attached to this window's X11 id, so it goes while the window still
    // exists.
    touch_.reset();
    std::lock_guard lock(glfwMutex);
    // Looks at the calling thread only; GLFW requires that the context is not current on any other
    // thread when the window is destroyed.
    if (glfwGetCurrentContext() == window_) glfwMakeContextCurrent(nullptr);
    glfwDestroyWindow(window_);
    if (--glfwUsers == 0) glfwTerminate();
}

void GlfwWindow::makeCurrent() {
    // Skips the switch when the context is already current, which keeps repeated calls cheap.
    if (glfwGetCurrentContext() != window_) glfwMakeContextCurrent(window_);
}

int GlfwWindow::framebufferWidth() const {
    int w = 0, h = 0;
    glfwGetFramebufferSize(window_, &w, &h);
    return w;
}

int GlfwWindow::framebufferHeight() const {
    int w = 0, h = 0;
    glfwGetFramebufferSize(window_, &w, &h);
    return h;
}

// Returns 0 when GLFW has no X11 display, for instance when it runs on another platform.
unsigned long GlfwWindow::x11Window() const { return glfwGetX11Display() ? glfwGetX11Window(window_) : 0; }

void GlfwWindow::pollEvents() {
    // The callbacks run inside this call, so the sink gets a poll's mouse and key events before
    // its touches.
    glfwPollEvents();
    if (touch_ && sink_) touch_->poll(*sink_, [this](double x, double y) { return toFrame(x, y); });
}

bool GlfwWindow::closeRequested() const { return glfwWindowShouldClose(window_) == GLFW_TRUE; }

void GlfwWindow::swapBuffers() { glfwSwapBuffers(window_); }

// Scales window coordinates to the Screen size and flips y, since GLFW counts down from the top
// and the frame counts up from the bottom. With a 640x360 window and a 1280x720 Screen, (160, 90)
// becomes x = 160 * 1280 / 640 = 320 and y = 720 - 90 * 720 / 360 = 540. Nothing is clamped, so a
// cursor dragged outside the window gives a position outside the frame.
Vec2 GlfwWindow::toFrame(double x, double y) const {
    int w = 0, h = 0;
    glfwGetWindowSize(window_, &w, &h);
    // A window without area would divide by zero, so every position becomes a default Vec2.
    if (w <= 0 || h <= 0) return {};
    const double fx = x * Screen::width() / w;
    const double fy = Screen::height() - y * Screen::height() / h;
    return {static_cast<float>(fx), static_cast<float>(fy)};
}

}  // namespace pagepop::engine

/*
 * Makes an OpenGL 3.3 core context without a window. The constructor tries the surfaceless display
 * and falls back to the default one, then picks a config, creates the context and makes it
 * current, in that order because each step needs the one before. Creation and destruction share
 * one process-wide lock. Failures are thrown with the EGL error code in the text.
 */
#include "engine/gl/EglContext.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pagepop::engine {
namespace {

// EGL displays are per process. Ours stays initialised once made: terminating it unloads
// the driver, which then leaks what it keeps per initialisation, and each new context
// would load it again.
std::mutex displayMutex;

std::string eglErrorText(const char* what) {
    char code[16];
    // eglGetError() reports the last EGL call on this thread and resets the code, so this has to
    // run straight after the call that failed.
    std::snprintf(code, sizeof code, "0x%04x", static_cast<unsigned>(eglGetError()));
    return std::string(what) + " failed (EGL error " + code + ")";
}

EGLDisplay surfacelessDisplay() {
    // Asked without a display, this lists the client extensions; it returns null where EGL does
    // not support that query.
    const char* extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!extensions || std::string_view(extensions).find("EGL_MESA_platform_surfaceless") == std::string_view::npos) return EGL_NO_DISPLAY;
    // An extension function is not certain to be exported by the library, so it is looked up at
    // run time.
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) return EGL_NO_DISPLAY;
    return getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

bool initialize(EGLDisplay display) {
    EGLint major = 0, minor = 0;
    // Initialising a display that is already initialised does nothing more than report the
    // version, so later contexts can pass through here too.
    return display != EGL_NO_DISPLAY && eglInitialize(display, &major, &minor) == EGL_TRUE;
}

}  // namespace

EglContext::EglContext(int width, int height) : width_(width), height_(height) {
    std::lock_guard lock(displayMutex);
    bool needSurface = false;
    EGLDisplay display = surfacelessDisplay();
    if (!initialize(display)) {
        display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
        if (!initialize(display)) throw std::runtime_error(eglErrorText("headless EGL display"));
        // The default display may not allow a context to be current without a surface, so the
        // small pbuffer stands in for one.
        needSurface = true;
    }
    display_ = display;
    try {
        // The bound API is a per-thread setting that starts as OpenGL ES, so it has to be set
        // before eglCreateContext().
        if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) throw std::runtime_error(eglErrorText("binding desktop OpenGL"));
        const EGLint configAttributes[] = {EGL_SURFACE_TYPE,    EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                           EGL_RED_SIZE,        8,               EGL_GREEN_SIZE,      8,
                                           EGL_BLUE_SIZE,       8,               EGL_NONE};
        EGLConfig config = nullptr;
        EGLint count = 0;
        // eglChooseConfig() also succeeds when nothing matches, so the count has to be looked at
        // as well.
        if (eglChooseConfig(display, configAttributes, &config, 1, &count) != EGL_TRUE || count < 1)
            throw std::runtime_error(eglErrorText("choosing an EGL config"));
        const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                            3,
                                            EGL_CONTEXT_MINOR_VERSION,
                                            3,
                                            EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                            EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                            EGL_NONE};
        context_ = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
        if (context_ == EGL_NO_CONTEXT) throw std::runtime_error(eglErrorText("creating an OpenGL 3.3 core context"));
        if (needSurface) {
            const EGLint surfaceAttributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
            surface_ = eglCreatePbufferSurface(display, config, surfaceAttributes);
            if (surface_ == EGL_NO_SURFACE) throw std::runtime_error(eglErrorText("creating a pbuffer"));
        }
        makeCurrent();
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so what was made so
        // far is freed here.
        if (surface_) eglDestroySurface(display, surface_);
        if (context_) eglDestroyContext(display, context_);
        throw;
    }
}

EglContext::~EglContext() {
    std::lock_guard lock(displayMutex);
    // A context that is still current would only be marked for deletion, so it is released from
    // this thread first.
    if (eglGetCurrentContext() == context_) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (surface_) eglDestroySurface(display_, surface_);
    eglDestroyContext(display_, context_);
}

void EglContext::makeCurrent() {
    if (eglGetCurrentContext() == context_) return;
    // On the surfaceless path surface_ is null, which is EGL_NO_SURFACE.
    if (eglMakeCurrent(display_, surface_, surface_, context_) != EGL_TRUE)
        throw std::runtime_error(eglErrorText("making the EGL context current"));
}

}  // namespace pagepop::engine

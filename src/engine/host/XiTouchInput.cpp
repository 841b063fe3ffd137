/*
 * Reads touches and pinches from a private X connection and passes them to an input sink. attach()
 * opens the connection, checks the extension's version and selects the events, giving up with null
 * at the first step that fails. After that poll() drains the connection without blocking, maps
 * finger positions through the caller's function and turns pinch scales into pixel distances. The
 * opcode found in attach() is what lets poll() recognise the extension's events.
 */
#include "engine/host/XiTouchInput.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <string>

#include "engine/core/Log.hpp"
#include "engine/input/InputSink.hpp"

namespace pagepop::engine {

// Owns the display, so each early return in attach() closes it.
struct XiTouchInput::Connection {
    Display* display = nullptr;
    int opcode = 0;
    ~Connection() {
        if (display) XCloseDisplay(display);
    }
};

namespace {

// Set by the error handler while a selection is tried (the X server answers BadAccess when
// another client takes the window's touches).
int selectionError = 0;
// Replaces Xlib's default handler, which would end the process, and keeps only the error code.
int catchError(Display*, XErrorEvent* e) {
    selectionError = e->error_code;
    return 0;
}

}  // namespace

std::unique_ptr<XiTouchInput> XiTouchInput::attach(const char* displayName, unsigned long window) {
    auto x = std::make_unique<Connection>();
    x->display = XOpenDisplay(displayName);
    if (!x->display) {
        Log::info("Touch screen: the X display cannot be opened; the mouse is the only touch");
        return nullptr;
    }
    int event = 0, error = 0;
    if (!XQueryExtension(x->display, "XInputExtension", &x->opcode, &event, &error)) {
        Log::info("Touch screen: the X server has no input extension; the mouse is the only touch");
        return nullptr;
    }
    // These go in as the version this client supports and come back as the one to use with the
    // server. An answer of 2.2 gives touches alone, 2.4 gives pinches as well.
    int major = 2, minor = 4;
    if (XIQueryVersion(x->display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 2)) {
        Log::info("Touch screen: the X server's input extension is older than 2.2; the mouse is the only touch");
        return nullptr;
    }
    const bool gestures = major > 2 || minor >= 4;

    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_TouchBegin);
    XISetMask(bits, XI_TouchUpdate);
    XISetMask(bits, XI_TouchEnd);
    if (gestures) {
        XISetMask(bits, XI_GesturePinchBegin);
        XISetMask(bits, XI_GesturePinchUpdate);
        XISetMask(bits, XI_GesturePinchEnd);
    }
    XIEventMask mask;
    mask.deviceid = XIAllMasterDevices;
    mask.mask_len = sizeof(bits);
    mask.mask = bits;
    // Flushes earlier requests first, so that their errors reach the previous handler and are not
    // mistaken for a refused selection.
    XSync(x->display, False);
    selectionError = 0;
    auto* previous = XSetErrorHandler(&catchError);
    XISelectEvents(x->display, static_cast<Window>(window), &mask, 1);
    // XISelectEvents only queues its request. Waiting for the server here brings any error in
    // while catchError is still installed.
    XSync(x->display, False);
    XSetErrorHandler(previous);
    if (selectionError != 0) {
        Log::info("Touch screen: the window's touches are taken by another client (X error " +
                  std::to_string(selectionError) + "); the mouse is the only touch");
        return nullptr;
    }
    // The constructor is private, so make_unique cannot be used.
    std::unique_ptr<XiTouchInput> out(new XiTouchInput());
    out->x_ = std::move(x);
    out->pinchGestures_ = gestures;
    return out;
}

XiTouchInput::~XiTouchInput() = default;

void XiTouchInput::touch(InputSink& sink, TouchPhase phase, std::uint32_t touchId, Vec2 position) {
    switch (phase) {
        case TouchPhase::Begin: sink.touchBegan(touchId, position); break;
        case TouchPhase::Update: sink.touchMoved(touchId, position); break;
        case TouchPhase::End: sink.touchEnded(touchId, position); break;
    }
}

// Scales count from the gesture's start, so the previous one is subtracted: with 200 reference
// pixels, 1.0 to 1.1 gives 20 and then 1.1 to 1.05 gives -10.
float XiTouchInput::PinchTracker::update(bool begin, double scale) {
    if (begin) last_ = 1.0;
    const double change = scale - last_;
    last_ = scale;
    return static_cast<float>(change * kPinchReferencePixels);
}

void XiTouchInput::poll(InputSink& sink, const ToFrame& toFrame) {
    Display* d = x_->display;
    // XPending returns 0 when nothing has arrived, so XNextEvent never waits.
    while (XPending(d) > 0) {
        XEvent ev;
        XNextEvent(d, &ev);
        XGenericEventCookie* cookie = &ev.xcookie;
        // The tests run in this order so that event data is fetched only for this extension's
        // events. Once fetched, it must be released by XFreeEventData below, which is why the
        // cases break rather than return.
        if (cookie->type != GenericEvent || cookie->extension != x_->opcode || !XGetEventData(d, cookie)) continue;
        switch (cookie->evtype) {
            case XI_TouchBegin:
            case XI_TouchUpdate:
            case XI_TouchEnd: {
                const auto* e = static_cast<const XIDeviceEvent*>(cookie->data);
                const TouchPhase phase = cookie->evtype == XI_TouchBegin    ? TouchPhase::Begin
                                         : cookie->evtype == XI_TouchUpdate ? TouchPhase::Update
                                                                            : TouchPhase::End;
                touch(sink, phase, static_cast<std::uint32_t>(e->detail), toFrame(e->event_x, e->event_y));
                break;
            }
            case XI_GesturePinchBegin:
            case XI_GesturePinchUpdate:
            case XI_GesturePinchEnd: {
                const auto* e = static_cast<const XIGesturePinchEvent*>(cookie->data);
                const float spread = pinch_.update(cookie->evtype == XI_GesturePinchBegin, e->scale);
                // An unchanged scale, such as a begin at 1, sends nothing.
                if (spread != 0.0f) sink.pinched(spread);
                break;
            }
            default: break;
        }
        XFreeEventData(d, cookie);
    }
}

}  // namespace pagepop::engine

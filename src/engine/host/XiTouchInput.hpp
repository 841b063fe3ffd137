#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "engine/math/Vec2.hpp"

namespace pagepop::engine {

class InputSink;

// Touch-screen fingers and touchpad pinches of an X11 window, through the X input
// extension (XI 2.2 touches, XI 2.4 pinch gestures), which GLFW does not read. It keeps a
// display connection of its own and selects the events on the window, so GLFW's event
// loop is left alone; the X server then sends that window's touches here instead of as
// emulated mouse events. Main thread only.
class XiTouchInput {
public:
    // Window coordinates (top-left, y down) to screen pixels of the rendered frame.
    using ToFrame = std::function<Vec2(double x, double y)>;

    // Null (and an information line saying why) when the display cannot be opened, the
    // server lacks XI 2.2, or another client already takes the window's touches.
    [[nodiscard]] static std::unique_ptr<XiTouchInput> attach(const char* displayName, unsigned long window);
    ~XiTouchInput();
    XiTouchInput(const XiTouchInput&) = delete;
    XiTouchInput& operator=(const XiTouchInput&) = delete;

    // Whether the server also reports touchpad pinches (XI 2.4).
    [[nodiscard]] bool pinchGestures() const { return pinchGestures_; }

    // Hands the events that arrived since the last poll to `sink`.
    void poll(InputSink& sink, const ToFrame& toFrame);

    // The translation itself, apart from X (tests).
    enum class TouchPhase { Begin, Update, End };
    static void touch(InputSink& sink, TouchPhase phase, std::uint32_t touchId, Vec2 position);
    // A pinch gesture's scale (1 at its begin) becomes finger spread: the change of scale
    // times kPinchReferencePixels, as if the fingers had started that far apart.
    static constexpr float kPinchReferencePixels = 200.0f;
    class PinchTracker {
    public:
        // Spread since the last call; a begin starts from scale 1.
        float update(bool begin, double scale);

    private:
        double last_ = 1.0;
    };

private:
    XiTouchInput() = default;
    struct Connection;
    std::unique_ptr<Connection> x_;
    PinchTracker pinch_;
    bool pinchGestures_ = false;
};

}  // namespace pagepop::engine

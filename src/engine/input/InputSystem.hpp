#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "engine/core/Engine.hpp"
#include "engine/core/Handle.hpp"
#include "engine/input/InputSource.hpp"
#include "engine/input/InputSink.hpp"
#include "engine/input/Touch.hpp"
#include "engine/math/Vec2.hpp"

namespace pagepop::engine {

// Touches and pointer events. Events fed in (by a window, a script, a test) wait in a
// queue; the engine's input step turns them into this frame's touches and delivers
// pointer events: down to the object hit (what the UI picker finds, the topmost UI element,
// else what the world picker finds through the main camera), a drag step in every later frame while the
// pointer is held, and up when it lifts, all to the object it went down on. Keys and
// typed characters go to the key focus (KeyFocus). A pointer that goes down and up within
// one frame lifts in the next, so every touch is seen as begun for one frame.
// Feeding is safe from any thread; the rest is main thread. Destroy (or uninstall) it
// before its engine. A window feeds it through the InputSink interface: the left mouse
// button is pointer 0, touch-screen fingers are pointers 1, 2, ... (the lowest free id),
// and the scroll wheel and a touchpad pinch become this frame's pinch delta: one wheel
// notch is kScrollPinchPixels of finger spread, so the desktop zooms in the same steps as
// a two-finger pinch.
class InputSystem : public InputSink {
public:
    // Finds the object under a screen point, or null.
    using Picker = std::function<SceneObject*(Vec2 screen)>;

    InputSystem() = default;
    ~InputSystem() override;
    InputSystem(const InputSystem&) = delete;
    InputSystem& operator=(const InputSystem&) = delete;

    // Becomes the engine's input step (after the step it replaces) and the current input.
    void install(Engine& engine);
    // Puts the replaced step back.
    void uninstall();
    [[nodiscard]] bool installed() const { return engine_ != nullptr; }
    // The most recently installed input system still installed, or none.
    [[nodiscard]] static InputSystem* current();

    // Event feed. Positions in screen pixels from the bottom left; the mouse is pointer 0.
    void pointerDown(int pointerId, Vec2 position);
    void pointerMove(int pointerId, Vec2 position);
    void pointerUp(int pointerId, Vec2 position);
    void key(Key key);
    void text(char32_t codepoint);
    // Change of a pinch's finger distance in pixels, as the wheel or a touchpad gives it.
    void pinchBy(float spreadPixels);

    // Finger spread of one wheel notch toward the screen (away from the user).
    static constexpr float kScrollPinchPixels = 20.0f;

    // A window's events.
    void mouseButton(int button, bool pressed, Vec2 position) override;
    void cursorMoved(Vec2 position) override;
    void key(Key key, bool pressed, bool repeat, std::uint32_t modifiers) override;
    void character(char32_t codePoint) override { text(codePoint); }
    void scrolled(Vec2 offset, Vec2 position) override;
    void pinched(float spreadPixels) override { pinchBy(spreadPixels); }
    void touchBegan(std::uint64_t touchId, Vec2 position) override;
    void touchMoved(std::uint64_t touchId, Vec2 position) override;
    void touchEnded(std::uint64_t touchId, Vec2 position) override;

    // Asked for events at the start of every step; none by default. Not owned.
    void setSource(InputSource* source) { source_ = source; }
    // Finds the UI element under a screen point; asked first.
    void setUiPicker(Picker picker) { uiPicker_ = std::move(picker); }
    // Finds the world object under a screen point (colliders through the main camera).
    void setWorldPicker(Picker picker) { worldPicker_ = std::move(picker); }

    // This frame's touches, in the order they began.
    [[nodiscard]] const std::vector<Touch>& touches() const { return touches_; }
    [[nodiscard]] int touchCount() const { return static_cast<int>(touches_.size()); }
    // Throws std::out_of_range for an index outside 0..touchCount()-1.
    [[nodiscard]] const Touch& touch(int index) const;
    // This frame's pinch from the wheel and touchpad gestures: change of finger distance in
    // pixels (> 0 spreading, zooming in); 0 without one. Real two-finger touches are not in it.
    [[nodiscard]] float pinchDelta() const { return pinchDelta_; }
    // Whether `key` was pressed (or auto-repeated) in this frame, whoever has the focus.
    [[nodiscard]] bool keyDown(Key key) const;
    // Where any pointer was last seen, also without a button held.
    [[nodiscard]] Vec2 pointerPosition() const { return lastPosition_; }
    // The object that pointer went down on, while it is held (none if it hit nothing).
    [[nodiscard]] SceneObject* pressTarget(int pointerId) const;

    // The input step itself (what install hooks up).
    void step();

private:
    struct Raw {
        enum class Kind { Down, Move, Up, KeyPress, Text, Pinch } kind;
        int id = 0;
        Vec2 position;
        Key key = Key::Unknown;
        char32_t codepoint = 0;
        float spread = 0.0f;
    };
    struct Pointer {
        int id = 0;
        Vec2 position;
        Vec2 framePrevious;  // position at the end of the last frame
        Vec2 lastSent;       // position of the last event delivered
        ObjectHandle target;
        bool began = false;
        bool ended = false;
    };

    void push(Raw raw);
    [[nodiscard]] std::vector<Raw> apply(const std::vector<Raw>& events);
    [[nodiscard]] bool applyPointer(const Raw& e);
    void makeTouches();
    // The pointer id of a touch-screen finger; a new one takes the lowest id from 1 not in use.
    int touchPointer(std::uint64_t touchId, bool begin);
    [[nodiscard]] Pointer* find(int id);
    [[nodiscard]] SceneObject* resolve(Vec2 position) const;
    void dispatch(Pointer& p);

    Engine* engine_ = nullptr;
    Engine::Step replaced_;
    InputSource* source_ = nullptr;
    Picker uiPicker_;
    Picker worldPicker_;

    mutable std::mutex queueMutex_;
    std::vector<Raw> queue_;
    std::map<std::uint64_t, int> touchIds_;  // touch-screen finger -> pointer id, guarded by queueMutex_

    std::vector<Pointer> pointers_;
    std::vector<Touch> touches_;
    Vec2 lastPosition_;
    float pinchDelta_ = 0.0f;
    std::vector<Key> keysDown_;
};

}  // namespace pagepop::engine

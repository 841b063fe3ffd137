#pragma once
#include <functional>
#include <mutex>
#include <vector>

#include "engine/core/Engine.hpp"
#include "engine/core/Handle.hpp"
#include "engine/input/InputSource.hpp"
#include "engine/input/InputSink.hpp"
#include "engine/input/Touch.hpp"
#include "engine/math/Vec2.hpp"

namespace pagepop {

// Touches and pointer events. Events fed in (by a window, a script, a test) wait in a
// queue; the engine's input step turns them into this frame's touches and delivers
// pointer events: down to the object hit (the topmost UI element, else what the world
// picker finds through the main camera), a drag step in every later frame while the
// pointer is held, and up when it lifts, all to the object it went down on. Keys and
// typed characters go to the focused input field. A pointer that goes down and up within
// one frame lifts in the next, so every touch is seen as begun for one frame.
// Feeding is safe from any thread; the rest is main thread. Destroy (or uninstall) it
// before its engine. A window feeds it through the InputSink interface: the left mouse
// button is pointer 0.
class InputSystem : public InputSink {
public:
    using WorldPicker = std::function<SceneObject*(Vec2 screen)>;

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

    // A window's events.
    void mouseButton(int button, bool pressed, Vec2 position) override;
    void cursorMoved(Vec2 position) override;
    void key(Key key, bool pressed, bool repeat, std::uint32_t modifiers) override;
    void character(char32_t codePoint) override { text(codePoint); }

    // Asked for events at the start of every step; none by default. Not owned.
    void setSource(InputSource* source) { source_ = source; }
    // Finds the world object under a screen point (colliders through the main camera).
    void setWorldPicker(WorldPicker picker) { picker_ = std::move(picker); }

    // This frame's touches, in the order they began.
    [[nodiscard]] const std::vector<Touch>& touches() const { return touches_; }
    [[nodiscard]] int touchCount() const { return static_cast<int>(touches_.size()); }
    // Throws std::out_of_range for an index outside 0..touchCount()-1.
    [[nodiscard]] const Touch& touch(int index) const;
    // Where any pointer was last seen, also without a button held.
    [[nodiscard]] Vec2 pointerPosition() const { return lastPosition_; }
    // The object that pointer went down on, while it is held (none if it hit nothing).
    [[nodiscard]] SceneObject* pressTarget(int pointerId) const;

    // The input step itself (what install hooks up).
    void step();

private:
    struct Raw {
        enum class Kind { Down, Move, Up, KeyPress, Text } kind;
        int id = 0;
        Vec2 position;
        Key key = Key::Unknown;
        char32_t codepoint = 0;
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
    [[nodiscard]] Pointer* find(int id);
    [[nodiscard]] SceneObject* resolve(Vec2 position) const;
    void dispatch(Pointer& p);

    Engine* engine_ = nullptr;
    Engine::Step replaced_;
    InputSource* source_ = nullptr;
    WorldPicker picker_;

    mutable std::mutex queueMutex_;
    std::vector<Raw> queue_;

    std::vector<Pointer> pointers_;
    std::vector<Touch> touches_;
    Vec2 lastPosition_;
};

}  // namespace pagepop

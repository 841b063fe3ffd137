#pragma once
#include <cstdint>
#include <string_view>

#include "engine/math/Vec2.hpp"

namespace pagepop::engine {

// Keys that editing and navigation need. Printable text arrives through character().
enum class Key {
    Unknown,
    Backspace,
    Delete,
    Left,
    Right,
    Up,
    Down,
    Home,
    End,
    Enter,
    Tab,
    Escape,
};

// Modifier bits of a key event.
enum KeyModifier : std::uint32_t {
    ModShift = 1u << 0,
    ModControl = 1u << 1,
    ModAlt = 1u << 2,
    ModSuper = 1u << 3,
};

// Receives the raw events of a window (mouse, keyboard, text), on the main thread, while
// the host polls the window before each frame. Positions are screen pixels of the rendered
// frame from the bottom-left corner, y up, already mapped from the window's own coordinates.
// The InputSystem implements this and turns the events into touches and pointer events;
// AppHost::connectInput hands it a window's events.
class InputSink {
public:
    virtual ~InputSink() = default;

    // button: 0 left, 1 right, 2 middle.
    virtual void mouseButton(int button, bool pressed, Vec2 position) = 0;
    virtual void cursorMoved(Vec2 position) = 0;
    // Wheel or touchpad scroll; y > 0 away from the user.
    virtual void scrolled(Vec2 /*offset*/, Vec2 /*position*/) {}
    // A touchpad pinch: the change of the fingers' distance in screen pixels (> 0 spreading).
    virtual void pinched(float /*spreadPixels*/) {}
    // Fingers on a touch screen, by the window system's touch id (unique while it is down).
    virtual void touchBegan(std::uint64_t /*touchId*/, Vec2 /*position*/) {}
    virtual void touchMoved(std::uint64_t /*touchId*/, Vec2 /*position*/) {}
    virtual void touchEnded(std::uint64_t /*touchId*/, Vec2 /*position*/) {}
    // `repeat` is true for auto-repeat while held. `modifiers` is a set of KeyModifier bits.
    virtual void key(Key key, bool pressed, bool repeat, std::uint32_t modifiers) = 0;
    // One Unicode code point of typed text.
    virtual void character(char32_t codePoint) = 0;
    // Pasted UTF-8 text; by default each code point as a typed character.
    virtual void paste(std::string_view utf8);
};

}  // namespace pagepop::engine

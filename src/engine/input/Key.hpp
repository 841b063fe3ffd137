#pragma once

namespace pagepop {

// Editing keys that the input system passes to the focused input field. Typed characters
// arrive separately, as code points.
enum class Key {
    Backspace,
    Delete,
    Enter,
    Escape,
    Left,
    Right,
    Home,
    End,
};

}  // namespace pagepop

#pragma once

namespace pagepop::engine {

class InputSystem;

// Something the input system asks for events at the start of every input step (a script
// in tests); a window instead pushes its events into the input system as they come.
class InputSource {
public:
    virtual ~InputSource() = default;
    // Feeds this frame's events into `input`.
    virtual void poll(InputSystem& input) = 0;
};

}  // namespace pagepop::engine

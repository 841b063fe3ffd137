#pragma once
#include <deque>
#include <functional>
#include <string_view>
#include <vector>

#include "engine/input/InputSource.hpp"
#include "engine/input/InputSink.hpp"
#include "engine/math/Vec2.hpp"

namespace pagepop::engine {

// A script of input, frame by frame, for tests and demos. Calls add events to the frame
// being written; next() starts the following frame. Each input step plays one frame.
//   script.down(0, {10, 10}).next().move(0, {20, 10}).next().up(0, {20, 10});
class ScriptedInput : public InputSource {
public:
    ScriptedInput& down(int pointerId, Vec2 position);
    ScriptedInput& move(int pointerId, Vec2 position);
    ScriptedInput& up(int pointerId, Vec2 position);
    ScriptedInput& key(Key key);
    // Wheel notches (y > 0 away from the user) and a touchpad pinch's spread in pixels.
    ScriptedInput& scroll(float notches);
    ScriptedInput& pinchBy(float spreadPixels);
    // Each code point of the UTF-8 text as a typed character.
    ScriptedInput& type(std::string_view utf8);
    // Starts the next frame; next(n) leaves n - 1 frames without events in between.
    ScriptedInput& next(int frames = 1);

    // Down in this frame, up at the same place in the next.
    ScriptedInput& tap(Vec2 position, int pointerId = 0);
    // Down at `from`, then one move per frame over `steps` frames to `to`, then up there
    // in the frame after the last move.
    ScriptedInput& drag(Vec2 from, Vec2 to, int steps, int pointerId = 0);
    // Two fingers (pointers 0 and 1) on a horizontal line through `centre`, from
    // `startGap` to `endGap` pixels apart over `steps` frames, then both lift.
    ScriptedInput& pinch(Vec2 centre, float startGap, float endGap, int steps);

    // Frames written and not yet played (the one being written counts when it has events).
    [[nodiscard]] std::size_t pendingFrames() const;
    [[nodiscard]] bool done() const { return pendingFrames() == 0; }

    void poll(InputSystem& input) override;

private:
    using Action = std::function<void(InputSystem&)>;
    std::vector<Action>& current();
    std::deque<std::vector<Action>> frames_{1};
};

}  // namespace pagepop::engine

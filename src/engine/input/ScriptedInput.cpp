/*
 * Records input as closures grouped by frame and replays them on an InputSystem, one group per
 * poll. The writing calls append to the last frame and next() opens new ones, while poll takes
 * frames from the front. Gestures such as drag are built from the same basic calls, so they can be
 * chained and mixed freely.
 */
#include "engine/input/ScriptedInput.hpp"

#include "engine/input/InputSystem.hpp"
#include "engine/core/Utf8.hpp"

namespace pagepop::engine {

std::vector<ScriptedInput::Action>& ScriptedInput::current() { return frames_.back(); }

ScriptedInput& ScriptedInput::down(int id, Vec2 p) {
    current().push_back([=](InputSystem& in) { in.pointerDown(id, p); });
    return *this;
}

ScriptedInput& ScriptedInput::move(int id, Vec2 p) {
    current().push_back([=](InputSystem& in) { in.pointerMove(id, p); });
    return *this;
}

ScriptedInput& ScriptedInput::up(int id, Vec2 p) {
    current().push_back([=](InputSystem& in) { in.pointerUp(id, p); });
    return *this;
}

ScriptedInput& ScriptedInput::key(Key k) {
    current().push_back([=](InputSystem& in) { in.key(k); });
    return *this;
}

ScriptedInput& ScriptedInput::scroll(float notches) {
    // The pointer position is read when the frame plays, not when the script is written.
    current().push_back([=](InputSystem& in) { in.scrolled({0.0f, notches}, in.pointerPosition()); });
    return *this;
}

ScriptedInput& ScriptedInput::pinchBy(float spread) {
    current().push_back([=](InputSystem& in) { in.pinchBy(spread); });
    return *this;
}

ScriptedInput& ScriptedInput::type(std::string_view utf8) {
    for (std::size_t pos = 0; pos < utf8.size();) {
        const char32_t cp = Utf8::next(utf8, pos);
        // All characters land in the same frame, since nothing here calls next().
        current().push_back([=](InputSystem& in) { in.text(cp); });
    }
    return *this;
}

ScriptedInput& ScriptedInput::next(int frames) {
    for (int i = 0; i < frames; ++i) frames_.emplace_back();
    return *this;
}

ScriptedInput& ScriptedInput::tap(Vec2 p, int id) { return down(id, p).next().up(id, p); }

ScriptedInput& ScriptedInput::drag(Vec2 from, Vec2 to, int steps, int id) {
    down(id, from);
    // With steps = 4 from x = 0 to 40 the moves go to 10, 20, 30 and 40. Zero steps skip the loop,
    // and with it the division.
    for (int i = 1; i <= steps; ++i) next().move(id, Vec2::lerp(from, to, static_cast<float>(i) / static_cast<float>(steps)));
    return next().up(id, to);
}

ScriptedInput& ScriptedInput::pinch(Vec2 centre, float startGap, float endGap, int steps) {
    auto place = [&](float gap) {
        return std::pair{Vec2{centre.x - gap * 0.5f, centre.y}, Vec2{centre.x + gap * 0.5f, centre.y}};
    };
    auto [a, b] = place(startGap);
    down(0, a).down(1, b);
    for (int i = 1; i <= steps; ++i) {
        const auto [ai, bi] = place(startGap + (endGap - startGap) * static_cast<float>(i) / static_cast<float>(steps));
        next().move(0, ai).move(1, bi);
        // Remembered so that each finger lifts where it was last placed, or at the start gap when
        // there are no steps.
        a = ai;
        b = bi;
    }
    return next().up(0, a).up(1, b);
}

std::size_t ScriptedInput::pendingFrames() const {
    std::size_t n = frames_.size();
    // An empty last frame is just the open page, but empty frames before it count as pauses:
    // next(3) on a new script gives 3.
    if (n > 0 && frames_.back().empty()) --n;
    return n;
}

void ScriptedInput::poll(InputSystem& input) {
    if (frames_.empty()) return;
    std::vector<Action> frame = std::move(frames_.front());
    frames_.pop_front();
    // current() needs a last frame to write to, so the deque is refilled at once.
    if (frames_.empty()) frames_.emplace_back();
    for (const Action& a : frame) a(input);
}

}  // namespace pagepop::engine

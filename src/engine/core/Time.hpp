#pragma once
#include <cstdint>

namespace pagepop::engine {

// Frame time of the current engine (zero when there is none). Delta time is scaled by the
// time scale; inside a fixed step it reads as the fixed delta, so code shared between the
// two kinds of step keeps working.
class Time {
public:
    [[nodiscard]] static float deltaTime();
    [[nodiscard]] static float unscaledDeltaTime();
    [[nodiscard]] static float fixedDeltaTime();
    static void setFixedDeltaTime(float seconds);  // refused (error line) unless > 0
    [[nodiscard]] static float timeScale();
    static void setTimeScale(float scale);  // refused (error line) when negative
    // Scaled seconds since the engine started, counted at the start of each frame.
    [[nodiscard]] static float time();
    [[nodiscard]] static double timeAsDouble();
    [[nodiscard]] static float unscaledTime();
    // Frames begun so far: 0 before the first frame, 1 during the first.
    [[nodiscard]] static std::int64_t frameCount();
    [[nodiscard]] static bool inFixedStep();
};

}  // namespace pagepop::engine

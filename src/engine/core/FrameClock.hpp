#pragma once
#include <cstdint>

namespace pagepop::engine {

// Time values of one engine; Time reads those of the current engine.
struct FrameClock {
    float deltaTime = 0.0f;
    float unscaledDeltaTime = 0.0f;
    float fixedDeltaTime = 0.02f;
    float timeScale = 1.0f;
    double time = 0.0;
    double unscaledTime = 0.0;
    double fixedAccumulator = 0.0;
    std::int64_t frameCount = 0;
    bool inFixedStep = false;
};

}  // namespace pagepop::engine

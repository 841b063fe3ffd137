#pragma once
#include <cmath>

namespace pagepop::engine {

inline constexpr float kPi = 3.14159265358979323846f;
inline constexpr float kDegToRad = kPi / 180.0f;
inline constexpr float kRadToDeg = 180.0f / kPi;
// Two vectors are equal when the squared length of their difference is below this: the
// square of 1e-5 as a 32-bit float (9.99999944e-11, a hair under 1e-10).
inline constexpr float kEqualSqrDistance = 1e-5f * 1e-5f;
static_assert(kEqualSqrDistance == 9.99999944e-11f);

// Moves `current` toward `target` by at most `maxDelta`, landing exactly on `target`
// when it lies within reach. A reach of zero or less does not move.
[[nodiscard]] inline float stepToward(float current, float target, float maxDelta) {
    const float gap = target - current;
    if (std::fabs(gap) <= maxDelta || gap == 0.0f) return target;
    if (maxDelta <= 0.0f) return current;
    return current + (gap > 0.0f ? maxDelta : -maxDelta);
}

// Linear interpolation with t clamped to [0, 1].
[[nodiscard]] inline float lerp01(float a, float b, float t) {
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    return a + (b - a) * t;
}

// Wraps an angle in degrees into [0, 360).
[[nodiscard]] inline float wrapDegrees(float degrees) {
    double d = std::fmod(static_cast<double>(degrees), 360.0);
    if (d < 0.0) d += 360.0;
    float f = static_cast<float>(d) + 0.0f;  // + 0 turns -0 into 0
    return f >= 360.0f ? 0.0f : f;
}

}  // namespace pagepop::engine

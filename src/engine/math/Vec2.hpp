#pragma once
#include <cmath>

#include "engine/math/Scalar.hpp"

namespace pagepop::engine {

// A 2D vector of 32-bit floats (UI positions, texture coordinates, touches).
struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;

    constexpr Vec2() = default;
    constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}

    static constexpr Vec2 zero() { return {0.0f, 0.0f}; }
    static constexpr Vec2 one() { return {1.0f, 1.0f}; }

    constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
    constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
    constexpr Vec2 operator-() const { return {-x, -y}; }
    constexpr Vec2 operator*(float s) const { return {x * s, y * s}; }
    constexpr Vec2 operator/(float s) const { return {x / s, y / s}; }
    constexpr Vec2& operator+=(Vec2 o) { x += o.x; y += o.y; return *this; }
    constexpr Vec2& operator-=(Vec2 o) { x -= o.x; y -= o.y; return *this; }
    constexpr Vec2& operator*=(float s) { x *= s; y *= s; return *this; }
    constexpr Vec2& operator/=(float s) { x /= s; y /= s; return *this; }

    // Equal when the squared length of the difference is below kEqualSqrDistance, so values
    // that an animation stepped onto a target compare equal to it.
    constexpr bool operator==(Vec2 o) const { return (*this - o).sqrLength() < kEqualSqrDistance; }

    [[nodiscard]] constexpr float sqrLength() const { return x * x + y * y; }
    [[nodiscard]] float length() const { return std::sqrt(sqrLength()); }
    // Unit vector in the same direction; zero for a (near) zero vector.
    [[nodiscard]] Vec2 normalized() const {
        const float len = length();
        return len > 1e-5f ? *this / len : Vec2{};
    }

    [[nodiscard]] static constexpr float dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
    // The z of the 3D cross product of (a, 0) and (b, 0).
    [[nodiscard]] static constexpr float cross(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }
    [[nodiscard]] static float distance(Vec2 a, Vec2 b) { return (a - b).length(); }
    // Component-wise product.
    [[nodiscard]] static constexpr Vec2 scale(Vec2 a, Vec2 b) { return {a.x * b.x, a.y * b.y}; }
    // Interpolation with t clamped to [0, 1].
    [[nodiscard]] static constexpr Vec2 lerp(Vec2 a, Vec2 b, float t) {
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
        return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
    }
    [[nodiscard]] static constexpr Vec2 lerpUnclamped(Vec2 a, Vec2 b, float t) {
        return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
    }
};

constexpr Vec2 operator*(float s, Vec2 v) { return v * s; }

// Moves `current` in a straight line toward `target` by at most `maxDelta`, landing
// exactly on `target` when it lies within reach. A reach of zero or less does not move.
[[nodiscard]] inline Vec2 stepToward(Vec2 current, Vec2 target, float maxDelta) {
    const Vec2 gap = target - current;
    const float sq = gap.sqrLength();
    if (sq == 0.0f || (maxDelta >= 0.0f && sq <= maxDelta * maxDelta)) return target;
    if (maxDelta <= 0.0f) return current;
    return current + gap * (maxDelta / std::sqrt(sq));
}

}  // namespace pagepop::engine

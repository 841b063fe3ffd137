#pragma once
#include <cmath>

#include "engine/math/Scalar.hpp"

namespace pagepop::engine {

// A 3D vector of 32-bit floats. World space is left-handed: x right, y up, z forward.
struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Vec3() = default;
    constexpr Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    static constexpr Vec3 zero() { return {0.0f, 0.0f, 0.0f}; }
    static constexpr Vec3 one() { return {1.0f, 1.0f, 1.0f}; }
    static constexpr Vec3 right() { return {1.0f, 0.0f, 0.0f}; }
    static constexpr Vec3 left() { return {-1.0f, 0.0f, 0.0f}; }
    static constexpr Vec3 up() { return {0.0f, 1.0f, 0.0f}; }
    static constexpr Vec3 down() { return {0.0f, -1.0f, 0.0f}; }
    static constexpr Vec3 forward() { return {0.0f, 0.0f, 1.0f}; }
    static constexpr Vec3 back() { return {0.0f, 0.0f, -1.0f}; }

    constexpr Vec3 operator+(Vec3 o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vec3 operator-(Vec3 o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vec3 operator-() const { return {-x, -y, -z}; }
    constexpr Vec3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr Vec3 operator/(float s) const { return {x / s, y / s, z / s}; }
    constexpr Vec3& operator+=(Vec3 o) { x += o.x; y += o.y; z += o.z; return *this; }
    constexpr Vec3& operator-=(Vec3 o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    constexpr Vec3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    constexpr Vec3& operator/=(float s) { x /= s; y /= s; z /= s; return *this; }

    // Equal when the squared length of the difference is below kEqualSqrDistance, as for Vec2.
    constexpr bool operator==(Vec3 o) const { return (*this - o).sqrLength() < kEqualSqrDistance; }

    [[nodiscard]] constexpr float sqrLength() const { return x * x + y * y + z * z; }
    [[nodiscard]] float length() const { return std::sqrt(sqrLength()); }
    // Unit vector in the same direction; zero for a (near) zero vector.
    [[nodiscard]] Vec3 normalized() const {
        const float len = length();
        return len > 1e-5f ? *this / len : Vec3{};
    }

    [[nodiscard]] static constexpr float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    // Same formula in either handedness: cross(right, up) = forward here.
    [[nodiscard]] static constexpr Vec3 cross(Vec3 a, Vec3 b) {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
    [[nodiscard]] static float distance(Vec3 a, Vec3 b) { return (a - b).length(); }
    // Component-wise product.
    [[nodiscard]] static constexpr Vec3 scale(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
    [[nodiscard]] static constexpr Vec3 min(Vec3 a, Vec3 b) {
        return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z};
    }
    [[nodiscard]] static constexpr Vec3 max(Vec3 a, Vec3 b) {
        return {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z};
    }
    // Interpolation with t clamped to [0, 1].
    [[nodiscard]] static constexpr Vec3 lerp(Vec3 a, Vec3 b, float t) {
        t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
        return lerpUnclamped(a, b, t);
    }
    [[nodiscard]] static constexpr Vec3 lerpUnclamped(Vec3 a, Vec3 b, float t) {
        return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
    }
    // Unsigned angle between two directions in degrees; 0 when either is zero.
    [[nodiscard]] static float angle(Vec3 a, Vec3 b) {
        const float denom = std::sqrt(a.sqrLength() * b.sqrLength());
        if (denom < 1e-15f) return 0.0f;
        // atan2 of |a x b| and a . b keeps precision near 0 and 180 degrees.
        return std::atan2(cross(a, b).length(), dot(a, b)) * (180.0f / 3.14159265358979323846f);
    }
};

constexpr Vec3 operator*(float s, Vec3 v) { return v * s; }

// Moves `current` in a straight line toward `target` by at most `maxDelta`, landing
// exactly on `target` when it lies within reach. A reach of zero or less does not move.
[[nodiscard]] inline Vec3 stepToward(Vec3 current, Vec3 target, float maxDelta) {
    const Vec3 gap = target - current;
    const float sq = gap.sqrLength();
    if (sq == 0.0f || (maxDelta >= 0.0f && sq <= maxDelta * maxDelta)) return target;
    if (maxDelta <= 0.0f) return current;
    return current + gap * (maxDelta / std::sqrt(sq));
}

}  // namespace pagepop::engine

/*
 * Holds four floats as a plain value whose arithmetic treats w like the other components.
 */
#pragma once
#include "engine/math/Vec3.hpp"

namespace pagepop::engine {

// A 4D vector of 32-bit floats (homogeneous points, clip coordinates).
struct Vec4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    constexpr Vec4() = default;
    constexpr Vec4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    // With w_ = 1 a matrix's translation applies to v, with 0 it drops out.
    constexpr Vec4(Vec3 v, float w_) : x(v.x), y(v.y), z(v.z), w(w_) {}

    constexpr Vec4 operator+(Vec4 o) const { return {x + o.x, y + o.y, z + o.z, w + o.w}; }
    constexpr Vec4 operator-(Vec4 o) const { return {x - o.x, y - o.y, z - o.z, w - o.w}; }
    constexpr Vec4 operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
    // Exact comparison, component by component.
    constexpr bool operator==(const Vec4&) const = default;

    // Leaves w out without dividing by it; a perspective result still needs x, y and z divided by
    // w.
    [[nodiscard]] constexpr Vec3 xyz() const { return {x, y, z}; }
    [[nodiscard]] static constexpr float dot(Vec4 a, Vec4 b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
};

}  // namespace pagepop::engine

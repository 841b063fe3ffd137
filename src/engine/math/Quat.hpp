#pragma once
#include "engine/math/Vec3.hpp"

namespace pagepop::engine {

// A rotation as a unit quaternion (x, y, z vector part, w scalar part).
// Angles are in degrees. `a * b` rotates by b first, then by a.
struct Quat {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    constexpr Quat() = default;
    constexpr Quat(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    static constexpr Quat identity() { return {0.0f, 0.0f, 0.0f, 1.0f}; }

    // Euler angles in degrees, applied about z, then x, then y (q = qy * qx * qz).
    [[nodiscard]] static Quat fromEuler(Vec3 degrees);
    [[nodiscard]] static Quat fromEuler(float x, float y, float z) { return fromEuler(Vec3{x, y, z}); }
    // Rotation by `degrees` about `axis` (need not be unit length; zero gives identity).
    [[nodiscard]] static Quat angleAxis(float degrees, Vec3 axis);
    // Local z along `forward`, local y along `up` made perpendicular to it. Falls back to
    // the shortest turn of z onto `forward` when `up` is parallel to it; identity for zero.
    [[nodiscard]] static Quat lookRotation(Vec3 forward, Vec3 up = Vec3::up());
    // Shortest rotation that turns direction `from` onto direction `to`.
    [[nodiscard]] static Quat fromToRotation(Vec3 from, Vec3 to);
    // Turns `from` toward `to` by at most `maxDegrees`, landing exactly on `to` within
    // reach. A reach of zero or less does not turn.
    [[nodiscard]] static Quat rotateTowards(Quat from, Quat to, float maxDegrees);
    // Angle in degrees (0..180) of the rotation taking a to b.
    [[nodiscard]] static float angle(Quat a, Quat b);
    // Spherical interpolation along the shorter arc, t clamped to [0, 1].
    [[nodiscard]] static Quat slerp(Quat a, Quat b, float t);
    [[nodiscard]] static Quat slerpUnclamped(Quat a, Quat b, float t);
    [[nodiscard]] static constexpr float dot(Quat a, Quat b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

    // Euler angles in degrees that rebuild this rotation, each in [0, 360). At x = 90 or
    // 270 (gimbal lock) z is reported as 0 and y carries the whole turn about the vertical.
    [[nodiscard]] Vec3 toEuler() const;
    [[nodiscard]] Quat normalized() const;
    // Conjugate over squared norm; the conjugate for a unit quaternion.
    [[nodiscard]] Quat inverse() const;
    [[nodiscard]] Vec3 rotate(Vec3 v) const;
    // This rotation followed by a turn about `axis` given in its own (local) frame.
    [[nodiscard]] Quat rotatedLocal(Vec3 axis, float degrees) const { return *this * angleAxis(degrees, axis); }
    // This rotation followed by a turn about `axis` given in the parent (world) frame.
    [[nodiscard]] Quat rotatedWorld(Vec3 axis, float degrees) const { return angleAxis(degrees, axis) * *this; }

    constexpr Quat operator*(Quat o) const {
        return {w * o.x + x * o.w + y * o.z - z * o.y,
                w * o.y - x * o.z + y * o.w + z * o.x,
                w * o.z + x * o.y - y * o.x + z * o.w,
                w * o.w - x * o.x - y * o.y - z * o.z};
    }
    Vec3 operator*(Vec3 v) const { return rotate(v); }
    constexpr Quat& operator*=(Quat o) { return *this = *this * o; }
    // Same rotation: q and -q compare equal (within float noise).
    bool operator==(Quat o) const;
};

}  // namespace pagepop::engine

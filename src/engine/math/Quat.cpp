/*
 * Converts rotations between quaternions, Euler angles, axis and angle, and direction pairs, and
 * blends and compares them. Most functions normalize their inputs first, so slightly drifted
 * quaternions are accepted, and degenerate input such as a zero axis falls back to the identity.
 * Intermediate work is largely in double and rounded to float at the end. lookRotation goes
 * through fromBasis, and rotateTowards combines angle with slerpUnclamped.
 */
#include "engine/math/Quat.hpp"

#include <algorithm>
#include <cmath>

#include "engine/math/Scalar.hpp"

namespace pagepop::engine {
namespace {

// Degrees per radian: dividing by it gives radians, multiplying gives degrees.
constexpr double kDeg = 180.0 / 3.14159265358979323846;

// Rotation matrix columns to quaternion (Shepperd's method, picks the stable branch).
Quat fromBasis(Vec3 xAxis, Vec3 yAxis, Vec3 zAxis) {
    const double m00 = xAxis.x, m10 = xAxis.y, m20 = xAxis.z;
    const double m01 = yAxis.x, m11 = yAxis.y, m21 = yAxis.z;
    const double m02 = zAxis.x, m12 = zAxis.y, m22 = zAxis.z;
    // For a rotation matrix the trace is 4w² - 1, so s below is 4w; the other branches get 4 times
    // x, y or z from the largest diagonal entry. This keeps s at 2 or more, so no branch divides
    // by a tiny number. The identity has trace 3, s = 4 and w = 1; a half turn about x has trace
    // -1 and takes the x branch, with s = 4 and x = 1.
    const double trace = m00 + m11 + m22;
    double qx, qy, qz, qw;
    if (trace > 0.0) {
        const double s = std::sqrt(trace + 1.0) * 2.0;
        qw = 0.25 * s;
        qx = (m21 - m12) / s;
        qy = (m02 - m20) / s;
        qz = (m10 - m01) / s;
    } else if (m00 > m11 && m00 > m22) {
        const double s = std::sqrt(1.0 + m00 - m11 - m22) * 2.0;
        qw = (m21 - m12) / s;
        qx = 0.25 * s;
        qy = (m01 + m10) / s;
        qz = (m02 + m20) / s;
    } else if (m11 > m22) {
        const double s = std::sqrt(1.0 + m11 - m00 - m22) * 2.0;
        qw = (m02 - m20) / s;
        qx = (m01 + m10) / s;
        qy = 0.25 * s;
        qz = (m12 + m21) / s;
    } else {
        const double s = std::sqrt(1.0 + m22 - m00 - m11) * 2.0;
        qw = (m10 - m01) / s;
        qx = (m02 + m20) / s;
        qy = (m12 + m21) / s;
        qz = 0.25 * s;
    }
    return Quat{static_cast<float>(qx), static_cast<float>(qy), static_cast<float>(qz), static_cast<float>(qw)}
        .normalized();
}

}  // namespace

Quat Quat::fromEuler(Vec3 degrees) {
    // Quaternions hold half angles: 90 degrees about x alone becomes (0.707, 0, 0, 0.707).
    const double hx = degrees.x / kDeg * 0.5, hy = degrees.y / kDeg * 0.5, hz = degrees.z / kDeg * 0.5;
    const double sx = std::sin(hx), cx = std::cos(hx);
    const double sy = std::sin(hy), cy = std::cos(hy);
    const double sz = std::sin(hz), cz = std::cos(hz);
    // qy * qx * qz expanded.
    return Quat{static_cast<float>(cy * sx * cz + sy * cx * sz),
                static_cast<float>(sy * cx * cz - cy * sx * sz),
                static_cast<float>(cy * cx * sz - sy * sx * cz),
                static_cast<float>(cy * cx * cz + sy * sx * sz)};
}

Quat Quat::angleAxis(float degrees, Vec3 axis) {
    const double len = std::sqrt(static_cast<double>(axis.x) * axis.x + static_cast<double>(axis.y) * axis.y +
                                 static_cast<double>(axis.z) * axis.z);
    if (len < 1e-12) return identity();
    const double half = degrees / kDeg * 0.5;
    // Dividing by the length here normalizes the axis in the same step.
    const double s = std::sin(half) / len;
    return Quat{static_cast<float>(axis.x * s), static_cast<float>(axis.y * s), static_cast<float>(axis.z * s),
                static_cast<float>(std::cos(half))};
}

Quat Quat::lookRotation(Vec3 forward, Vec3 up) {
    const Vec3 z = forward.normalized();
    if (z.sqrLength() == 0.0f) return identity();
    const Vec3 side = Vec3::cross(up, z);
    // An `up` parallel to z, or close to zero, gives no usable side axis. The limit grows with the
    // squared length of `up`, so a long vector is judged by its direction.
    if (side.sqrLength() < 1e-12f * std::max(1.0f, up.sqrLength())) return fromToRotation(Vec3::forward(), z);
    const Vec3 xAxis = side.normalized();
    // The cross product of two perpendicular unit vectors is already unit length.
    const Vec3 yAxis = Vec3::cross(z, xAxis);
    return fromBasis(xAxis, yAxis, z);
}

Quat Quat::fromToRotation(Vec3 from, Vec3 to) {
    const Vec3 a = from.normalized();
    const Vec3 b = to.normalized();
    if (a.sqrLength() == 0.0f || b.sqrLength() == 0.0f) return identity();
    const float d = Vec3::dot(a, b);
    // Near opposite directions both the cross product and 1 + d approach zero, leaving nothing
    // reliable to normalize below.
    if (d < -0.999999f) {
        // Opposite directions: any perpendicular axis does; prefer one in the horizontal plane.
        Vec3 axis = Vec3::cross(Vec3::up(), a);
        // Reached when `a` is itself vertical, where the cross product with up vanishes.
        if (axis.sqrLength() < 1e-6f) axis = Vec3::cross(Vec3::right(), a);
        return angleAxis(180.0f, axis);
    }
    const Vec3 c = Vec3::cross(a, b);
    // The cross product has length sin θ and w is 1 + cos θ, which is the ratio of sine to cosine
    // of θ/2, so normalizing yields the half-angle form without trigonometry. At 90 degrees both
    // are 1 and become 0.707.
    return Quat{c.x, c.y, c.z, 1.0f + d}.normalized();
}

Quat Quat::rotateTowards(Quat from, Quat to, float maxDegrees) {
    const float total = angle(from, to);
    // Returning `to` itself makes the landing exact, and handling total = 0 here keeps it out of
    // the division below. With 90 degrees to go and a reach of 30, the blend factor is 1/3.
    if (total == 0.0f || maxDegrees >= total) return to;
    if (maxDegrees <= 0.0f) return from;
    return slerpUnclamped(from, to, maxDegrees / total);
}

float Quat::angle(Quat a, Quat b) {
    // The turn from a to b; its vector part has length sin and its w is cos of half the angle.
    const Quat d = a.normalized().inverse() * b.normalized();
    const double v = std::sqrt(static_cast<double>(d.x) * d.x + static_cast<double>(d.y) * d.y +
                               static_cast<double>(d.z) * d.z);
    // Float noise below this is not a turn; it keeps rotateTowards from stalling.
    if (v < 1e-7) return 0.0f;
    // atan2 stays accurate for small angles, where acos of a w near 1 would not. The absolute
    // value treats q and -q alike and limits the result to 180 degrees.
    return static_cast<float>(2.0 * std::atan2(v, std::fabs(static_cast<double>(d.w))) * kDeg);
}

Quat Quat::slerp(Quat a, Quat b, float t) { return slerpUnclamped(a, b, std::clamp(t, 0.0f, 1.0f)); }

Quat Quat::slerpUnclamped(Quat a, Quat b, float t) {
    a = a.normalized();
    b = b.normalized();
    double d = dot(a, b);
    // q and -q are the same rotation, so flipping one picks the shorter arc.
    if (d < 0.0) {
        b = Quat{-b.x, -b.y, -b.z, -b.w};
        d = -d;
    }
    double wa, wb;
    // For nearly equal rotations (under about 3.6 degrees apart) sin(theta) gets too close to zero
    // to divide by; a straight blend, normalized afterwards, is practically the same.
    if (d > 0.9995) {
        wa = 1.0 - t;
        wb = t;
    } else {
        const double theta = std::acos(std::min(d, 1.0));
        const double s = std::sin(theta);
        wa = std::sin((1.0 - t) * theta) / s;
        wb = std::sin(t * theta) / s;
    }
    return Quat{static_cast<float>(wa * a.x + wb * b.x), static_cast<float>(wa * a.y + wb * b.y),
                static_cast<float>(wa * a.z + wb * b.z), static_cast<float>(wa * a.w + wb * b.w)}
        .normalized();
}

Vec3 Quat::toEuler() const {
    const Quat q = normalized();
    const double qx = q.x, qy = q.y, qz = q.z, qw = q.w;
    // Elements of R = Ry * Rx * Rz that isolate each angle.
    const double r12 = 2.0 * (qy * qz - qw * qx);   // -sin x
    const double r02 = 2.0 * (qx * qz + qw * qy);   // sin y cos x
    const double r22 = 1.0 - 2.0 * (qx * qx + qy * qy);  // cos y cos x
    const double r10 = 2.0 * (qx * qy + qw * qz);   // cos x sin z
    const double r11 = 1.0 - 2.0 * (qx * qx + qz * qz);  // cos x cos z
    // The root is never negative, so x comes out between -90 and 90 before wrapping. Angles may
    // therefore differ from those given to fromEuler: (100, 0, 0) returns as about (80, 180, 180),
    // the same rotation.
    const double cosX = std::sqrt(r10 * r10 + r11 * r11);
    const double ex = std::atan2(-r12, cosX);
    double ey, ez;
    if (cosX > 1e-6) {
        ey = std::atan2(r02, r22);
        ez = std::atan2(r10, r11);
    } else {
        // Gimbal lock: y and z turn about the same axis; give it all to y.
        const double r00 = 1.0 - 2.0 * (qy * qy + qz * qz);
        // With z taken as 0, r00 is cos y and -r20 is sin y; unlike r02 and r22 they do not shrink
        // with cos x.
        const double r20 = 2.0 * (qx * qz - qw * qy);
        ey = std::atan2(-r20, r00);
        ez = 0.0;
    }
    // atan2 gives -180 to 180, so an angle of -30 is reported as 330.
    return {wrapDegrees(static_cast<float>(ex * kDeg)), wrapDegrees(static_cast<float>(ey * kDeg)),
            wrapDegrees(static_cast<float>(ez * kDeg))};
}

Quat Quat::normalized() const {
    const double n = std::sqrt(static_cast<double>(x) * x + static_cast<double>(y) * y +
                               static_cast<double>(z) * z + static_cast<double>(w) * w);
    if (n < 1e-12) return identity();
    return Quat{static_cast<float>(x / n), static_cast<float>(y / n), static_cast<float>(z / n),
                static_cast<float>(w / n)};
}

Quat Quat::inverse() const {
    const float n = dot(*this, *this);
    // Compares the squared norm, so this is the same 1e-12 length limit as in normalized().
    if (n < 1e-24f) return identity();
    return Quat{-x / n, -y / n, -z / n, w / n};
}

Vec3 Quat::rotate(Vec3 v) const {
    const Vec3 u{x, y, z};
    // Expands q * v * inverse(q) into two cross products. It holds for unit quaternions, and
    // nothing here normalizes. For 90 degrees about z and v = (1, 0, 0), t is (0, 1.414, 0) and
    // the sum is (0, 1, 0).
    const Vec3 t = Vec3::cross(u, v) * 2.0f;
    return v + t * w + Vec3::cross(u, t);
}

bool Quat::operator==(Quat o) const { return std::fabs(dot(normalized(), o.normalized())) > 1.0f - 1e-6f; }

}  // namespace pagepop::engine

#pragma once
#include <array>

#include "engine/math/Quat.hpp"
#include "engine/math/Vec3.hpp"
#include "engine/math/Vec4.hpp"

namespace pagepop::engine {

// A 4x4 matrix of 32-bit floats, stored column-major (m[column * 4 + row]) as OpenGL
// expects. Vectors are columns: `a * b` applies b first.
struct Mat4 {
    std::array<float, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    static constexpr Mat4 identity() { return {}; }
    // Sixteen values in reading order: first row first.
    [[nodiscard]] static constexpr Mat4 fromRows(const std::array<float, 16>& rows) {
        Mat4 r;
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col) r.m[col * 4 + row] = rows[row * 4 + col];
        return r;
    }
    [[nodiscard]] static Mat4 translation(Vec3 t);
    [[nodiscard]] static Mat4 rotation(Quat q);
    [[nodiscard]] static Mat4 scale(Vec3 s);
    // Translation * rotation * scale: scales first, then rotates, then moves.
    [[nodiscard]] static Mat4 trs(Vec3 t, Quat r, Vec3 s);
    // Perspective projection for a camera looking along +z (left-handed view space):
    // view z in [near, far] maps to clip-space depth -1..1, w = view z.
    [[nodiscard]] static Mat4 perspective(float verticalFovDegrees, float aspect, float near, float far);

    [[nodiscard]] constexpr float element(int row, int col) const { return m[col * 4 + row]; }
    constexpr float& element(int row, int col) { return m[col * 4 + row]; }
    [[nodiscard]] constexpr Vec4 column(int col) const { return {m[col * 4], m[col * 4 + 1], m[col * 4 + 2], m[col * 4 + 3]}; }
    [[nodiscard]] const float* data() const { return m.data(); }

    // General inverse; the zero matrix when singular.
    [[nodiscard]] Mat4 inverse() const;
    [[nodiscard]] Mat4 transposed() const;
    [[nodiscard]] float determinant() const;
    // Full homogeneous transform with the divide by w (when w is neither 0 nor 1).
    [[nodiscard]] Vec3 transformPoint(Vec3 p) const;
    // Upper 3x3 only: no translation.
    [[nodiscard]] Vec3 transformDirection(Vec3 d) const;
    [[nodiscard]] Vec4 transform(Vec4 v) const;
    // Splits an affine matrix without shear into translation, rotation and scale. A mirror
    // (negative determinant) is put on the x scale.
    void decompose(Vec3& translationOut, Quat& rotationOut, Vec3& scaleOut) const;

    Mat4 operator*(const Mat4& o) const;
    Vec4 operator*(Vec4 v) const { return transform(v); }
    // Exact, element by element.
    bool operator==(const Mat4&) const = default;
};

}  // namespace pagepop::engine

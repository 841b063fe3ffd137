/*
 * Builds, multiplies, inverts and takes apart 4x4 transforms, with element(row, col) hiding the
 * column-major storage from the formulas. trs assembles a transform from its three parts and
 * decompose recovers them, both relying on Quat for the rotation. inverse and determinant share
 * one elimination routine, invert, which works in double and reports failure through its return
 * value.
 */
#include "engine/math/Mat4.hpp"

#include <cmath>
#include <utility>

#include "engine/math/Scalar.hpp"

namespace pagepop::engine {

Mat4 Mat4::translation(Vec3 t) {
    Mat4 r;
    r.element(0, 3) = t.x;
    r.element(1, 3) = t.y;
    r.element(2, 3) = t.z;
    return r;
}

Mat4 Mat4::rotation(Quat q) {
    // The formulas below hold for unit quaternions; any other length would mix scaling into the
    // matrix.
    q = q.normalized();
    const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    return fromRows({1 - 2 * (yy + zz), 2 * (xy - wz), 2 * (xz + wy), 0,
                     2 * (xy + wz), 1 - 2 * (xx + zz), 2 * (yz - wx), 0,
                     2 * (xz - wy), 2 * (yz + wx), 1 - 2 * (xx + yy), 0,
                     0, 0, 0, 1});
}

Mat4 Mat4::scale(Vec3 s) {
    Mat4 r;
    r.element(0, 0) = s.x;
    r.element(1, 1) = s.y;
    r.element(2, 2) = s.z;
    return r;
}

Mat4 Mat4::trs(Vec3 t, Quat q, Vec3 s) {
    Mat4 r = rotation(q);
    // Scaling the columns of the rotation equals multiplying by a scale matrix on the right, so
    // the scale acts along the local axes before the turn.
    for (int row = 0; row < 3; ++row) {
        r.element(row, 0) *= s.x;
        r.element(row, 1) *= s.y;
        r.element(row, 2) *= s.z;
    }
    r.element(0, 3) = t.x;
    r.element(1, 3) = t.y;
    r.element(2, 3) = t.z;
    return r;
}

Mat4 Mat4::perspective(float verticalFovDegrees, float aspect, float near, float far) {
    // The third row maps depth so that the divide by w = z gives -1 at near and 1 at far. For near
    // 1 and far 3 it is 2z - 3: z = 1 gives -1 / 1, z = 3 gives 3 / 3.
    const float f = 1.0f / std::tan(verticalFovDegrees * kDegToRad * 0.5f);
    return fromRows({f / aspect, 0, 0, 0,
                     0, f, 0, 0,
                     0, 0, (far + near) / (far - near), -2.0f * far * near / (far - near),
                     0, 0, 1, 0});
}

Mat4 Mat4::operator*(const Mat4& o) const {
    Mat4 r;
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += element(row, k) * o.element(k, col);
            r.element(row, col) = sum;
        }
    return r;
}

Vec4 Mat4::transform(Vec4 v) const {
    return {element(0, 0) * v.x + element(0, 1) * v.y + element(0, 2) * v.z + element(0, 3) * v.w,
            element(1, 0) * v.x + element(1, 1) * v.y + element(1, 2) * v.z + element(1, 3) * v.w,
            element(2, 0) * v.x + element(2, 1) * v.y + element(2, 2) * v.z + element(2, 3) * v.w,
            element(3, 0) * v.x + element(3, 1) * v.y + element(3, 2) * v.z + element(3, 3) * v.w};
}

Vec3 Mat4::transformPoint(Vec3 p) const {
    const Vec4 h = transform(Vec4{p, 1.0f});
    // Affine matrices give w = 1 and need no divide; w = 0 has no finite point, so the undivided
    // xyz is returned.
    if (h.w == 1.0f || h.w == 0.0f) return h.xyz();
    return h.xyz() / h.w;
}

Vec3 Mat4::transformDirection(Vec3 d) const { return transform(Vec4{d, 0.0f}).xyz(); }

Mat4 Mat4::transposed() const {
    Mat4 r;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) r.element(row, col) = element(col, row);
    return r;
}

namespace {

// Gauss-Jordan elimination with partial pivoting, in double. Returns false when singular.
bool invert(const Mat4& in, double out[4][4], double& det) {
    double a[4][8];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            a[r][c] = in.element(r, c);
            a[r][c + 4] = r == c ? 1.0 : 0.0;
        }
    // The determinant builds up as the product of the pivots, changing sign with each row swap.
    det = 1.0;
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
        // The pivot is the largest candidate left in this column, so zero here means no row can
        // supply one. The function then leaves without writing `out`.
        if (a[pivot][col] == 0.0) {
            det = 0.0;
            return false;
        }
        if (pivot != col) {
            for (int c = 0; c < 8; ++c) std::swap(a[pivot][c], a[col][c]);
            det = -det;
        }
        // Copied first, because the loop below turns a[col][col] into 1 while later entries still
        // need the old value. The factor f further down is copied for the same reason.
        const double p = a[col][col];
        det *= p;
        for (int c = 0; c < 8; ++c) a[col][c] /= p;
        for (int r = 0; r < 4; ++r) {
            if (r == col || a[r][col] == 0.0) continue;
            const double f = a[r][col];
            for (int c = 0; c < 8; ++c) a[r][c] -= f * a[col][c];
        }
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out[r][c] = a[r][c + 4];
    // Infinities or NaN in the input end up here as a failure too.
    return std::isfinite(det);
}

}  // namespace

float Mat4::determinant() const {
    double scratch[4][4];
    double det = 0.0;
    // The result flag can be ignored: det is set to 0 for a singular matrix.
    invert(*this, scratch, det);
    return static_cast<float>(det);
}

Mat4 Mat4::inverse() const {
    double inv[4][4];
    double det = 0.0;
    Mat4 r;
    if (!invert(*this, inv, det)) {
        // A new Mat4 is the identity, so the zeros that signal failure must be written explicitly.
        r.m.fill(0.0f);
        return r;
    }
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) r.element(row, col) = static_cast<float>(inv[row][col]);
    return r;
}

void Mat4::decompose(Vec3& translationOut, Quat& rotationOut, Vec3& scaleOut) const {
    translationOut = {element(0, 3), element(1, 3), element(2, 3)};
    Vec3 cx = column(0).xyz(), cy = column(1).xyz(), cz = column(2).xyz();
    scaleOut = {cx.length(), cy.length(), cz.length()};
    // A mirror cannot be part of a rotation, so it moves into the x scale. Which axis was mirrored
    // is lost: scale (1, -2, 3) without rotation comes back as (-1, 2, 3) with a half turn about
    // z, which rebuilds the same matrix.
    if (Vec3::dot(Vec3::cross(cx, cy), cz) < 0.0f) scaleOut.x = -scaleOut.x;
    // A zero scale leaves its axis as the zero vector instead of dividing by zero.
    if (scaleOut.x != 0.0f) cx /= scaleOut.x;
    if (scaleOut.y != 0.0f) cy /= scaleOut.y;
    if (scaleOut.z != 0.0f) cz /= scaleOut.z;
    rotationOut = Quat::lookRotation(cz, cy);
}

}  // namespace pagepop::engine

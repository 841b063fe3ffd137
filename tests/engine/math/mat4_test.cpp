/*
 * Checks the matrix class against numbers worked out by hand: storage order, building from
 * translation, rotation and scale, inverting, projecting and taking apart again. Points are
 * treated as column vectors, so in a product the rightmost matrix acts first.
 */
#include <gtest/gtest.h>

#include "engine/math/Mat4.hpp"

using pagepop::engine::Mat4;
using pagepop::engine::Quat;
using pagepop::engine::Vec3;

namespace {

void expectNear(const Mat4& a, const Mat4& b, float tol = 1e-5f) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.element(r, c), b.element(r, c), tol) << "at " << r << "," << c;
}

void expectNear(Vec3 a, Vec3 b, float tol = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

}  // namespace

TEST(Mat4, ColumnMajorStorageAndRowAccess) {
    // fromRows takes the numbers as they are read on paper, while m stores them by column:
    // element(r, c) is m[c * 4 + r], so m[12] is row 0, column 3.
    const Mat4 m = Mat4::fromRows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    EXPECT_EQ(m.element(0, 1), 2.0f);
    EXPECT_EQ(m.element(2, 0), 9.0f);
    EXPECT_EQ(m.m[1], 5.0f);   // second element of the first column
    EXPECT_EQ(m.m[12], 4.0f);  // translation x slot
    EXPECT_EQ(m.transposed().element(0, 1), 5.0f);
}

TEST(Mat4, TrsScalesThenRotatesThenMoves) {
    const Mat4 m = Mat4::trs({1, 2, 3}, Quat::fromEuler({0, 90, 0}), {2, 2, 2});
    // (1, 0, 0) is scaled to (2, 0, 0), turned to (0, 0, -2) and moved to (1, 2, 1). A direction
    // skips the move but keeps the scale.
    expectNear(m.transformPoint({1, 0, 0}), {1, 2, 1});
    expectNear(m.transformDirection({1, 0, 0}), {0, 0, -2});
    expectNear(m.inverse().transformPoint({1, 2, 1}), {1, 0, 0});
    expectNear(m, Mat4::translation({1, 2, 3}) * Mat4::rotation(Quat::fromEuler({0, 90, 0})) * Mat4::scale({2, 2, 2}));
}

TEST(Mat4, InverseAgainstHandComputed) {
    struct Case { Mat4 m, inverse; float det; };
    const Case cases[] = {
        {Mat4::fromRows({2, 0, 0, 1, 0, 4, 0, 0, 0, 0, 1, 3, 0, 0, 0, 1}),
         Mat4::fromRows({0.5f, 0, 0, -0.5f, 0, 0.25f, 0, 0, 0, 0, 1, -3, 0, 0, 0, 1}), 8},
        // Zero on the diagonal: needs row exchanges.
        {Mat4::fromRows({0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0}),
         Mat4::fromRows({0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0}), 1},
        {Mat4::fromRows({1, 2, 0, 0, 3, 4, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}),
         Mat4::fromRows({-2, 1, 0, 0, 1.5f, -0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}), -2},
    };
    for (const auto& c : cases) {
        expectNear(c.m.inverse(), c.inverse);
        // Multiplying back also catches an expected inverse that was typed in wrongly.
        expectNear(c.m * c.m.inverse(), Mat4::identity());
        EXPECT_NEAR(c.m.determinant(), c.det, 1e-5f);
    }
    // The second row is twice the first, so no inverse exists. The result is then the zero matrix,
    // compared exactly, and callers can test for it.
    const Mat4 singular = Mat4::fromRows({1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1});
    EXPECT_EQ(singular.inverse(), Mat4::fromRows({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(Mat4, PerspectiveLooksAlongPlusZ) {
    // 90 degrees vertical, aspect 2, near 1, far 3: f = 1.
    const Mat4 p = Mat4::perspective(90, 2, 1, 3);
    // Dividing by w = z = 2 gives x = 1 / aspect / 2 = 0.25 and y = 1 / 2. Depth is (2 * 2 - 3) /
    // 2 = 0.5, so it isn't linear: halfway between near and far is already past 0.
    expectNear(p.transformPoint({1, 1, 2}), {0.25f, 0.5f, 0.5f});
    EXPECT_NEAR(p.transformPoint({0, 0, 1}).z, -1.0f, 1e-6f);
    EXPECT_NEAR(p.transformPoint({0, 0, 3}).z, 1.0f, 1e-6f);
    EXPECT_EQ((p * pagepop::engine::Vec4{0, 0, 2, 1}).w, 2.0f);
}

TEST(Mat4, DecomposeRebuildsTrs) {
    struct Case { Vec3 t; Vec3 euler; Vec3 s; };
    const Case cases[] = {
        {{1, 2, 3}, {10, 20, 30}, {1, 1, 1}},
        {{-4, 0, 9}, {0, 270, 0}, {2, 3, 0.5f}},
        {{0, 0, 0}, {45, 0, 0}, {-1, 1, 1}},  // mirrored
    };
    for (const auto& c : cases) {
        const Mat4 m = Mat4::trs(c.t, Quat::fromEuler(c.euler), c.s);
        Vec3 t, s;
        Quat r;
        m.decompose(t, r, s);
        expectNear(t, c.t);
        // Column lengths carry no sign, and a rotation can't hold a mirroring. It has to come back
        // in the scale, here on x.
        expectNear(s, c.s);
        EXPECT_TRUE(r == Quat::fromEuler(c.euler));
        expectNear(Mat4::trs(t, r, s), m);
    }
}

/*
 * Checks nearest-neighbour scaling by tracing each result pixel back to the source pixel it was
 * copied from. Source textures carry their own coordinates in the colour channels, and the tests
 * decode these after scaling and compare them with floor(x * source / result). The scaling works
 * in place on the texture, so the size, format and version are checked on the same object. Further
 * tests compare thread counts with a single-threaded result and make sure a refused size leaves
 * the texture's width alone.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "engine/render/Texture.hpp"

using pagepop::engine::Color32;
using pagepop::engine::Texture;
using pagepop::engine::TextureFormat;

namespace {

// Each pixel spells out its own coordinates, so a result pixel tells where it came from.
Texture coordinates(int w, int h, TextureFormat f) {
    // Red and green hold the low eight bits of x and y, and blue holds the next four bits of each,
    // so coordinates up to 4095 survive. For example (1080, 1920) is stored as red 56, green 128
    // and blue 4 | 7 << 4 = 116, and sourceX gives back 56 | 4 << 8 = 1080.
    Texture t(w, h, f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            t.setPixel(x, y, {static_cast<std::uint8_t>(x & 255), static_cast<std::uint8_t>(y & 255),
                              static_cast<std::uint8_t>((x >> 8) | ((y >> 8) << 4)), static_cast<std::uint8_t>(x ^ y)});
    return t;
}

int sourceX(Color32 c) { return c.r | ((c.b & 15) << 8); }
int sourceY(Color32 c) { return c.g | ((c.b >> 4) << 8); }

}  // namespace

struct ScaleCase {
    int w, h, outW, outH;
};

class ScaleNearest : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ScaleNearest, EveryPixelComesFromFloorOfTheScaledCoordinate) {
    const auto c = GetParam();
    for (auto format : {TextureFormat::RGB24, TextureFormat::RGBA32}) {
        Texture t = coordinates(c.w, c.h, format);
        const Texture* const before = &t;
        const auto version = t.version();
        pagepop::engine::scaleNearest(t, c.outW, c.outH);
        EXPECT_EQ(&t, before);
        // A wrong size ends the test here, before the loops below read pixels that may not exist.
        ASSERT_EQ(t.width(), c.outW);
        ASSERT_EQ(t.height(), c.outH);
        EXPECT_EQ(t.format(), format);
        // The version has to rise even when the size stays the same, as in the 512 x 512 case.
        EXPECT_GT(t.version(), version);
        for (int y = 0; y < c.outH; ++y)
            for (int x = 0; x < c.outW; ++x) {
                // In double the quotient is exact or at least 1/out away from an integer.
                const int sx = static_cast<int>(std::floor(static_cast<double>(x) * c.w / c.outW));
                const int sy = static_cast<int>(std::floor(static_cast<double>(y) * c.h / c.outH));
                const Color32 p = t.getPixel(x, y);
                ASSERT_EQ(sourceX(p), sx) << "result (" << x << "," << y << ")";
                ASSERT_EQ(sourceY(p), sy) << "result (" << x << "," << y << ")";
                // RGB24 stores no alpha, so only RGBA32 can show that the fourth channel moved
                // along with the others.
                if (format == TextureFormat::RGBA32) {
                    ASSERT_EQ(p.a, static_cast<std::uint8_t>(sx ^ sy));
                }
            }
    }
}

// The sizes cover enlarging, shrinking, single pixels on either side and an unchanged size. In 6
// to 9 some quotients are whole numbers, such as 3 * 6 / 9 = 2, where a slightly low result would
// pick the wrong pixel.
INSTANTIATE_TEST_SUITE_P(Sizes, ScaleNearest,
                         ::testing::Values(ScaleCase{5, 3, 512, 512}, ScaleCase{1081, 1921, 512, 512},
                                           ScaleCase{1920, 1080, 512, 512}, ScaleCase{6, 10, 9, 15},
                                           ScaleCase{7, 7, 3, 2}, ScaleCase{1, 1, 4, 3}, ScaleCase{3, 1, 1, 1},
                                           ScaleCase{1000, 700, 333, 77}, ScaleCase{512, 512, 512, 512}));

TEST(ScaleNearestHandValues, FiveWideTo512) {
    Texture t = coordinates(5, 3, TextureFormat::RGB24);
    pagepop::engine::scaleNearest(t, 512, 512);
    // floor(x * 5 / 512): column 0 covers 0..102, column 1 starts at 103 (515 / 512).
    EXPECT_EQ(sourceX(t.getPixel(102, 0)), 0);
    EXPECT_EQ(sourceX(t.getPixel(103, 0)), 1);
    EXPECT_EQ(sourceX(t.getPixel(511, 0)), 4);
    // floor(y * 3 / 512): row 1 starts at 171 (513 / 512), row 2 at 342 (1026 / 512).
    EXPECT_EQ(sourceY(t.getPixel(0, 170)), 0);
    EXPECT_EQ(sourceY(t.getPixel(0, 171)), 1);
    EXPECT_EQ(sourceY(t.getPixel(0, 341)), 1);
    EXPECT_EQ(sourceY(t.getPixel(0, 342)), 2);
}

TEST(ScaleNearestThreads, AnyThreadCountGivesTheSamePixels) {
    const Texture source = coordinates(1081, 1921, TextureFormat::RGB24);
    Texture single = source;
    pagepop::engine::scaleNearest(single, 512, 300, 1);
    // The counts 299, 300 and 1000 sit just below, at and far above the 300 result rows, and 0
    // must also give a complete picture.
    for (int threads : {0, 2, 3, 7, 16, 299, 300, 1000}) {
        Texture t = source;
        pagepop::engine::scaleNearest(t, 512, 300, threads);
        EXPECT_TRUE(std::equal(t.pixels().begin(), t.pixels().end(), single.pixels().begin(), single.pixels().end()))
            << threads << " threads";
    }
    Texture twoRows = source;  // more threads than rows
    pagepop::engine::scaleNearest(twoRows, 9, 2, 64);
    // Row 1 of 2 comes from floor(1 * 1921 / 2) = 960.
    EXPECT_EQ(sourceY(twoRows.getPixel(0, 1)), 960);
}

TEST(ScaleNearestThreads, RejectsEmptySize) {
    Texture t(4, 4);
    EXPECT_THROW(pagepop::engine::scaleNearest(t, 0, 512), std::invalid_argument);
    EXPECT_THROW(pagepop::engine::scaleNearest(t, 512, -1), std::invalid_argument);
    EXPECT_EQ(t.width(), 4);
}

/*
 * Renders small scenes without a window and reads back single pixels to check how translucent and
 * opaque quads mix. Each test builds a 64 x 64 headless frame with a camera, adds quads through
 * the shared helpers and compares chosen pixels with blends worked out by hand.
 */
#include <gtest/gtest.h>

#include "support/HeadlessRender.hpp"

namespace pagepop::engine {
namespace {

using pagepop::test::HeadlessRender;

// Alpha is left out of the comparison, so a test that depends on it has to check it separately.
bool near(Color32 a, Color32 b, int tolerance = 3) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// A half-transparent red quad in front of an opaque blue one: blended whichever is drawn
// first, and the frame stays opaque.
TEST(TranslucentMesh, BlendsOverOpaqueMeshesWhateverTheOrder) {
    // Red is nearer, at z 2 against 3. Were it to fill the depth buffer before blue is drawn, blue
    // would be missing from the centre.
    for (bool translucentFirst : {true, false}) {
        HeadlessRender r(64, 64);
        r.addCamera();
        auto red = pagepop::test::solidTexture({255, 0, 0, 128}, 2, 2, TextureFormat::RGBA32);
        auto blue = pagepop::test::solidTexture({0, 0, 255, 255}, 2, 2);
        auto addRed = [&] { pagepop::test::addQuad(r.engine, {0, 0, 2}, std::make_shared<Material>(red), 1.0f, "Red"); };
        auto addBlue = [&] { pagepop::test::addQuad(r.engine, {0, 0, 3}, std::make_shared<Material>(blue), 4.0f, "Blue"); };
        if (translucentFirst) {
            addRed();
            addBlue();
        } else {
            addBlue();
            addRed();
        }
        const Texture frame = r.frame();
        const Color32 centre = frame.getPixel(32, 32);
        // Alpha 128 gives 255 * 128 / 255 = 128 of red and leaves 255 * 127 / 255 = 127 of blue.
        EXPECT_TRUE(near(centre, {128, 0, 127, 255})) << testing::PrintToString(centre) << " red first: " << translucentFirst;
        EXPECT_EQ(centre.a, 255);
        EXPECT_EQ(frame.getPixel(2, 2), (Color32{0, 0, 255, 255})) << "outside the red quad";
    }
}

TEST(TranslucentMesh, MaterialColourAlphaBlendsAndOpaqueTexturesDoNot) {
    HeadlessRender r(64, 64);
    r.addCamera().setClearColor(Color{0, 1, 0, 1});
    Material tinted;
    tinted.setColor({1, 1, 1, 0.25f});
    pagepop::test::addQuad(r.engine, {-0.5f, 0, 2}, std::make_shared<Material>(tinted), 0.8f, "Tinted");
    pagepop::test::addQuad(r.engine, {0.5f, 0, 2}, std::make_shared<Material>(pagepop::test::solidTexture({200, 10, 10, 255})), 0.8f,
                  "Opaque");
    const Texture frame = r.frame();
    // White at alpha 0.25 over green: red and blue get 0.25 * 255 = 64, green 64 + 191 = 255.
    EXPECT_TRUE(near(frame.getPixel(18, 32), {64, 255, 64, 255})) << testing::PrintToString(frame.getPixel(18, 32));
    EXPECT_TRUE(near(frame.getPixel(46, 32), {200, 10, 10, 255})) << testing::PrintToString(frame.getPixel(46, 32));
}

}  // namespace
}  // namespace pagepop::engine

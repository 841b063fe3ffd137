/*
 * Checks reading the rendered screen back, whole or as a rectangle copied into a texture. Most
 * tests draw a known picture as the camera background, run one frame and compare pixels with that
 * source. What a read returns depends on when it happens: during update it is the previous frame,
 * at the end of the frame the new one. Reading needs an installed renderer, and the last tests
 * cover its absence and its removal.
 */
#include <optional>
#include <random>

#include <gtest/gtest.h>

#include "engine/core/Routine.hpp"
#include "engine/gl/ScreenCapture.hpp"
#include "support/HeadlessRender.hpp"

namespace {

using namespace pagepop::engine;
using pagepop::test::HeadlessRender;

constexpr Color32 kRed{255, 0, 0};
constexpr Color32 kGreen{0, 255, 0};

// The fixed seed gives the same picture on every run, and random bytes make shifted, flipped or
// swapped data show up.
std::shared_ptr<Texture> noise(int w, int h, unsigned seed) {
    auto t = std::make_shared<Texture>(w, h);
    std::mt19937 rng(seed);
    for (auto& byte : t->mutablePixels()) byte = static_cast<std::uint8_t>(rng());
    t->apply();
    return t;
}

TEST(ScreenCapture, ReadsBackExactlyThePictureDrawn) {
    HeadlessRender r(97, 61);  // odd sizes: rows are not padded
    // The picture has exactly the size of the screen, so each texel lands on one pixel and the
    // comparison can be exact.
    auto picture = noise(97, 61, 7);
    r.addCamera().setBackground(picture);
    r.engine.runFrame(0.016f);
    const auto screen = ScreenCapture::readScreen();
    ASSERT_TRUE(screen);
    ASSERT_EQ(screen->width(), 97);
    ASSERT_EQ(screen->height(), 61);
    // This form of std::equal takes its length from the screen's pixels alone, so the size checks
    // have to come first.
    EXPECT_TRUE(std::equal(screen->pixels().begin(), screen->pixels().end(), picture->pixels().begin()));
}

TEST(ScreenCapture, CopiesARectangleIntoATextureAtAnOffset) {
    HeadlessRender r(64, 48);
    auto picture = noise(64, 48, 11);
    r.addCamera().setBackground(picture);
    r.engine.runFrame(0.016f);
    for (TextureFormat format : {TextureFormat::RGB24, TextureFormat::RGBA32}) {
        SCOPED_TRACE(format == TextureFormat::RGB24 ? "RGB" : "RGBA");
        Texture dest(40, 30, format);
        const std::uint64_t version = dest.version();
        ASSERT_TRUE(ScreenCapture::readPixels(dest, 10, 5, 20, 15, 3, 4));
        EXPECT_EQ(dest.version(), version) << "the caller applies";
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                // The 20 by 15 block lands on x 3 to 22 and y 4 to 18. Its first pixel (3, 4)
                // comes from screen (10, 5), its last (22, 18) from (29, 19).
                const bool inside = x >= 3 && x < 23 && y >= 4 && y < 19;
                // Pixels outside the block keep their initial zeros; RGB24 stores no alpha and
                // reads as 255.
                Color32 expected{0, 0, 0, static_cast<std::uint8_t>(format == TextureFormat::RGB24 ? 255 : 0)};
                if (inside) expected = picture->getPixel(x - 3 + 10, y - 4 + 5);
                ASSERT_EQ(dest.getPixel(x, y), expected) << x << ", " << y;
            }
    }
}

TEST(ScreenCapture, RefusesRectanglesOutsideTheScreenOrTheTexture) {
    HeadlessRender r(64, 48);
    r.addCamera().setClearColor(Color::red());
    r.engine.runFrame(0.016f);
    struct Case {
        const char* name;
        int x, y, w, h, destX, destY;
    };
    // Several cases miss by a single pixel: 40 + 9 = 49 of 48 rows, 60 + 5 = 65 of 64 columns, and
    // 1 + 20 = 21 of 20 in the texture.
    const Case cases[] = {
        {"left of the screen", -1, 0, 10, 10, 0, 0},   {"past the top", 0, 40, 10, 9, 0, 0},
        {"past the right", 60, 0, 5, 1, 0, 0},         {"empty", 0, 0, 0, 10, 0, 0},
        {"past the texture", 0, 0, 20, 20, 1, 0},      {"negative offset", 0, 0, 5, 5, 0, -1},
        {"larger than the texture", 0, 0, 64, 48, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Texture dest(20, 20);
        EXPECT_FALSE(ScreenCapture::readPixels(dest, c.x, c.y, c.w, c.h, c.destX, c.destY));
        // The screen is red, so a black pixel shows that a refused read copied nothing, not even
        // the part that would fit.
        EXPECT_EQ(dest.getPixel(0, 0), (Color32{0, 0, 0}));
    }
    Texture dest(20, 20);
    // 44 + 20 = 64 and 28 + 20 = 48 end exactly at the screen's edges, which is still allowed.
    EXPECT_TRUE(ScreenCapture::readPixels(dest, 44, 28, 20, 20));
    EXPECT_EQ(dest.getPixel(19, 19), kRed);
}

// Reads the screen once in onUpdate (the previous frame is all there is then) and once at
// the end of the frame (the frame just rendered), in the frame it is armed for.
class Grabber : public Component {
public:
    bool armed = false;
    std::optional<Texture> duringUpdate;
    std::optional<Texture> atEndOfFrame;

protected:
    void onUpdate() override {
        if (!armed) return;
        // Cleared at once, so that later frames neither read again nor start a second routine.
        armed = false;
        duringUpdate = ScreenCapture::readScreen();
        startRoutine(grab());
    }

private:
    Routine grab() {
        // Suspends the routine until the frame has been rendered; without this wait it would read
        // the same old picture as onUpdate.
        co_await endOfFrame();
        atEndOfFrame = ScreenCapture::readScreen();
    }
};

TEST(ScreenCapture, AtTheEndOfTheFrameARoutineReadsTheFrameJustRendered) {
    HeadlessRender r(32, 32);
    Camera& camera = r.addCamera();
    camera.setBackground(pagepop::test::solidTexture(kRed));
    auto& grabber = r.engine.createObject("Grabber").addComponent<Grabber>();
    // Leaves a red frame behind, which is what the read during the next update must find.
    r.engine.runFrame(0.016f);

    camera.setBackground(pagepop::test::solidTexture(kGreen));
    grabber.armed = true;
    r.engine.runFrame(0.016f);
    ASSERT_TRUE(grabber.duringUpdate);
    ASSERT_TRUE(grabber.atEndOfFrame);
    EXPECT_EQ(grabber.duringUpdate->getPixel(16, 16), kRed);
    EXPECT_EQ(grabber.atEndOfFrame->getPixel(16, 16), kGreen);
}

TEST(ScreenCapture, WithoutARendererThereIsNothingToRead) {
    {
        HeadlessRender r(8, 8);
        EXPECT_TRUE(ScreenCapture::readScreen());
    }
    EXPECT_FALSE(ScreenCapture::readScreen());
    Texture dest(4, 4);
    EXPECT_FALSE(ScreenCapture::readPixels(dest, 0, 0, 4, 4));
}

TEST(ScreenCapture, UninstallingGivesTheEngineItsPreviousRenderStepBack) {
    HeadlessRender r(8, 8);
    // Takes out the renderer that HeadlessRender put in, so that the counting step is in place
    // when install() runs again and becomes the step to give back.
    r.renderer.uninstall();
    int calls = 0;
    r.engine.setRenderStep([&] { ++calls; });
    r.renderer.install(r.engine);
    r.engine.runFrame(0.016f);
    // While installed, the renderer replaces the earlier step and does not call it as well.
    EXPECT_EQ(calls, 0);
    r.renderer.uninstall();
    r.engine.runFrame(0.016f);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(GlRenderer::active(), nullptr);
}

}  // namespace

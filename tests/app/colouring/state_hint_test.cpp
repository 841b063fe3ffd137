/*
 * Drives a hint bar through a simulated colouring session and checks its state, text, ring and
 * fading. The rig supplies the page and the capture component; the hint reads that component
 * through its list of pages and follows it frame by frame, from searching through scanning and
 * confirming to shown, and back after a reset. The ring drawing is tested separately on a bare
 * texture.
 */
#include <gtest/gtest.h>

#include "support/ColouringRig.hpp"
#include "app/colouring/StateHint.hpp"
#include "engine/ui/TextLabel.hpp"
#include "engine/ui/UiImage.hpp"

namespace pagepop::test {
namespace {

using namespace pagepop::engine;

// The rig's page with a state hint bar in its UI group.
struct HintRig {
    HintRig() {
        SceneObject& root = rig.uiGroup->object();
        bar = &root.createChild("HintBar");
        RectTransform::of(*bar).setSizeDelta({200, 40});
        // The bar gets a group of its own, so its fading can be read apart from the alpha of the
        // UI group above it.
        bar->addComponent<UiGroup>();
        SceneObject& text = bar->createChild("Hint");
        RectTransform::of(text).setAnchors({0, 0}, {1, 1});
        label = &text.addComponent<TextLabel>();
        ring = &bar->createChild("Ring").addComponent<UiImage>();
        hint = &root.addComponent<StateHint>();
        hint->bar = bar->handle();
        hint->label = label;
        hint->ring = ring;
        hint->pages = {rig.st};
        // The tests step by 0.1 s, half of this fade, so a single frame after a change lands in
        // the middle of it.
        hint->fadeSeconds = 0.2f;
    }
    [[nodiscard]] float barAlpha() const { return bar->getComponent<UiGroup>()->alpha(); }

    ColouringRig rig;
    SceneObject* bar = nullptr;
    TextLabel* label = nullptr;
    UiImage* ring = nullptr;
    StateHint* hint = nullptr;
};

TEST_F(ColouringTest, StateHintFollowsTheCaptureFromSearchingToTheResult) {
    HintRig h;
    h.rig.placeCorners({20, 100}, {300, 110}, {30, 10}, {220, 20});  // top-right off the screen
    h.rig.frame();
    EXPECT_EQ(h.hint->state(), StateHint::State::Searching);
    EXPECT_EQ(h.label->text(), h.hint->searchingText);
    EXPECT_FALSE(h.ring->object().activeSelf());

    // The flag is written directly, without a tracking notification. The top-right corner is still
    // at x = 300 on a screen 256 wide, so the page counts as found but not as captured.
    h.rig.trackable->isFound = true;
    h.rig.frame();
    EXPECT_EQ(h.hint->state(), StateHint::State::Scanning);
    EXPECT_EQ(h.label->text(), "Fit the whole page on the screen");
    EXPECT_TRUE(h.rig.markerShown()) << "under the red frame";

    h.rig.placeCorners({20, 100}, {230, 110}, {30, 10}, {220, 20});
    // The confirmation time is still 0 after this frame; it starts to grow in the next one, which
    // is why the state is checked one frame later.
    h.rig.frame();  // the capture frame
    h.rig.frame(0.1f);
    EXPECT_EQ(h.hint->state(), StateHint::State::Confirming);
    EXPECT_EQ(h.label->text(), "Hold still\u2026");
    EXPECT_TRUE(h.ring->object().activeSelf());
    const float early = h.hint->progress();
    // Ten more steps bring the delay from 0.1 to about 1.1 s, well short of the full confirmation.
    h.rig.run(10, 0.1f);
    EXPECT_NEAR(h.hint->progress(), h.rig.st->delay / SwitchTexture::kConfirmSeconds, 1e-6f);
    EXPECT_GT(h.hint->progress(), early) << "the ring fills over the confirmation";
    EXPECT_LT(h.hint->progress(), 1.0f);
    EXPECT_FLOAT_EQ(h.barAlpha(), 1.0f);

    // Another 3 s take the delay past the confirmation and leave enough frames for the bar to fade
    // out and be deactivated.
    h.rig.run(30, 0.1f);
    ASSERT_TRUE(h.rig.st->isShow);
    EXPECT_EQ(h.hint->state(), StateHint::State::Shown);
    EXPECT_FALSE(h.bar->activeSelf()) << "hidden once the model shows (after its fade)";

    h.rig.st->resetClick();
    h.rig.frame(0.1f);
    // The page is still found and in view, so a new capture may begin at once; the test therefore
    // excludes just the shown state.
    EXPECT_NE(h.hint->state(), StateHint::State::Shown);
    EXPECT_TRUE(h.bar->activeSelf()) << "back on a reset";
    EXPECT_GT(h.barAlpha(), 0.0f);
    EXPECT_LT(h.barAlpha(), 1.0f) << "fading in";
}

TEST_F(ColouringTest, StateHintWithoutPagesStaysHidden) {
    HintRig h;
    h.hint->pages.clear();
    // Half a second is longer than the 0.2 s fade, so a bar that was fading out would be gone by
    // now.
    h.rig.run(5, 0.1f);
    EXPECT_EQ(h.hint->state(), StateHint::State::Shown);
    EXPECT_FALSE(h.bar->activeSelf());
}

TEST(StateHintRing, FillsClockwiseFromTheTop) {
    Texture t(64, 64, TextureFormat::RGBA32);
    auto alphaAt = [&](int x, int y) { return t.getPixel(x, y).a; };
    StateHint::drawRing(t, 0.25f);
    // Row 0 is the bottom: the top of the ring is y near 63, its right x near 63.
    const int mid = 32, band = 60 - 4;  // inside the band at radius ~27
    // The point is 6 right of and 24 above the centre, about 14 degrees clockwise from the top,
    // which a quarter turn has passed. Its mirror image on the left lies at about 346 degrees and
    // the bottom at 180, both still unfilled.
    EXPECT_GT(alphaAt(mid + 6, band), 200) << "just right of the top: filled";
    EXPECT_LT(alphaAt(mid - 6, band), 100) << "just left of the top: the faint track";
    EXPECT_GT(alphaAt(mid - 6, band), 0);
    EXPECT_LT(alphaAt(mid, 64 - band), 100) << "the bottom: not yet";
    EXPECT_EQ(alphaAt(mid, mid), 0) << "the middle stays clear";
    // The same texture is drawn over, so nothing of the quarter ring may remain.
    StateHint::drawRing(t, 1.0f);
    EXPECT_GT(alphaAt(mid, 64 - band), 200) << "a full ring";
    EXPECT_GT(alphaAt(mid - 6, band), 200);
}

}  // namespace
}  // namespace pagepop::test

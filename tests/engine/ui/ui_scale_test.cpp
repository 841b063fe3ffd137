/*
 * Checks how a reference size scales the UI to the real screen, and that layout, drawing, hit
 * testing and text all use the same factor. The reference is shared by the whole process, so tests
 * set it through a guard that clears it again, also when an ASSERT leaves the test early.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "support/UiTestKit.hpp"
#include "engine/ui/TextLabel.hpp"
#include "engine/ui/UiDrawList.hpp"
#include "engine/ui/UiRaycast.hpp"
#include "engine/ui/UiScale.hpp"

using namespace pagepop::engine;

namespace {

// A reference size for the test's span, off again afterwards.
struct ScopedReference {
    explicit ScopedReference(Vec2 size) { UiScale::setReference(size); }
    // An empty size switches scaling off, so later tests get one unit per pixel again.
    ~ScopedReference() { UiScale::setReference({}); }
};

TEST(UiScale, TheWholeReferenceFitsAndTheLongerAxisGetsMoreRoom) {
    struct Case {
        int w, h;
        float factor;
        Vec2 canvas;
    };
    // The factor is the smaller of width / 1280 and height / 720, and the canvas is the screen
    // divided by it. For 640 x 480 that is min(0.5, 0.667) = 0.5, so the canvas is 1280 x 960: the
    // width fits exactly and the height gains room.
    const Case cases[] = {
        {1280, 720, 1.0f, {1280, 720}},     {640, 480, 0.5f, {1280, 960}},   {1920, 1080, 1.5f, {1280, 720}},
        {720, 1280, 0.5625f, {1280, 2275.5557f}}, {2560, 720, 1.0f, {2560, 720}}, {320, 720, 0.25f, {1280, 2880}},
    };
    pagepop::test::UiTestKit kit;
    const ScopedReference ref({1280, 720});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        Screen::setSize(c.w, c.h);
        EXPECT_FLOAT_EQ(UiScale::factor(), c.factor);
        EXPECT_NEAR(UiScale::canvasSize().x, c.canvas.x, 0.01f);
        EXPECT_NEAR(UiScale::canvasSize().y, c.canvas.y, 0.01f);
    }
}

TEST(UiScale, WithoutAReferenceAUnitIsAPixel) {
    pagepop::test::UiTestKit kit;
    Screen::setSize(640, 480);
    EXPECT_EQ(UiScale::factor(), 1.0f);
    EXPECT_EQ(UiScale::canvasSize(), (Vec2{640, 480}));
    EXPECT_THROW(UiScale::setReference({-1, 720}), std::invalid_argument);
}

// What is drawn, what is hit and what the element reports are the same pixels.
TEST(UiScale, DrawnWhereItIsHitAndReported) {
    pagepop::test::UiTestKit kit;
    const ScopedReference ref({1280, 720});
    Screen::setSize(640, 480);
    SceneObject& o = kit.engine.createObject("button");
    RectTransform& rt = RectTransform::of(o);
    rt.setAnchors({1, 1}, {1, 1});
    rt.setPivot({1, 1});
    rt.setAnchoredPosition({-25, -10});
    rt.setSizeDelta({180, 64});
    o.addComponent<UiImage>();
    const Rect r = rt.screenRect();
    // The factor is 640 / 1280 = 0.5, which halves every unit: the margins become 12.5 and 5, the
    // size 90 x 32. The left edge is therefore at 537.5 and the bottom at 443.
    EXPECT_FLOAT_EQ(r.x, 640 - 12.5f - 90);
    EXPECT_FLOAT_EQ(r.y, 480 - 5 - 32);
    EXPECT_FLOAT_EQ(r.width, 90);
    EXPECT_FLOAT_EQ(r.height, 32);
    const auto quads = collectUiDrawList(kit.engine);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_FLOAT_EQ(quads[0].corners[0].x, r.x);
    EXPECT_FLOAT_EQ(quads[0].corners[2].y, r.y + r.height);
    EXPECT_EQ(UiRaycast::targetAt(kit.engine, r.center()), &o);
    // Unscaled, the button would cover x 435..615 and y 406..470, which includes this point. A hit
    // here would mean that the raycast ignored the factor.
    EXPECT_EQ(UiRaycast::targetAt(kit.engine, {r.x - 2, r.center().y}), nullptr) << "the unscaled place is not hit";
}

// Scaled-down text is made at the size it is shown, not shrunk from the full-size glyphs.
TEST(UiScale, TextIsRasterizedAtTheShownSize) {
    ASSERT_NE(Font::defaultFont(), nullptr) << Font::defaultFontPath();
    pagepop::test::UiTestKit kit;
    TextLabel& l = kit.element("label", 0, 0, 400, 100).addComponent<TextLabel>();
    l.setText("H");
    l.setFontSize(40);
    // Copied as a number before the reference changes, because the label's layout is made anew for
    // the new factor.
    const float fullHeight = l.layout().glyphs.at(0).atlasRect.height;
    const ScopedReference ref({1600, 1200});  // 800 x 600 shows it at half size
    const TextLabel::Layout& half = l.layout();
    ASSERT_EQ(half.glyphs.size(), 1u);
    // The bitmap halves with the factor of 800 / 1600, while the box below stays in UI units;
    // drawing multiplies the box by the factor and so meets the bitmap's size again.
    EXPECT_NEAR(half.glyphs[0].atlasRect.height, fullHeight / 2, 1.0f) << "a 20-px glyph";
    EXPECT_NEAR(half.glyphs[0].box.height, fullHeight, 2.0f) << "laid out in UI units, as tall as before";
    const auto quads = collectUiDrawList(kit.engine);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_NEAR(quads[0].corners[2].y - quads[0].corners[0].y, half.glyphs[0].atlasRect.height, 0.01f)
        << "one texel per screen pixel";
}

}  // namespace

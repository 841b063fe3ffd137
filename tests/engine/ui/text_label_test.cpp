/*
 * Checks the way from a string to glyph quads on screen, and the font atlas the quads draw from.
 * The label tests put a TextLabel on an element of known size, then read either the collected draw
 * list, for what is really drawn, or the label's layout and caret rectangles, for line and cursor
 * positions. Text offsets count bytes of UTF-8, not characters. The font tests load a font
 * directly, to check refused files and a growing atlas. Sizes are compared with some slack,
 * because ink does not fill a glyph's line box exactly.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "support/UiTestKit.hpp"
#include "engine/core/Log.hpp"
#include "engine/ui/TextLabel.hpp"
#include "engine/ui/UiDrawList.hpp"

using namespace pagepop::engine;

namespace {

// The limits start inside out, so the first corner replaces all four. With no quads they stay that
// way, and a width taken from them is hugely negative, which fails a size check and does not pass
// by chance.
struct Bounds {
    float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
};

Bounds boundsOf(const std::vector<UiQuad>& quads) {
    Bounds b;
    for (const UiQuad& q : quads)
        for (const Vec2& c : q.corners) {
            b.minX = std::min(b.minX, c.x);
            b.maxX = std::max(b.maxX, c.x);
            b.minY = std::min(b.minY, c.y);
            b.maxY = std::max(b.maxY, c.y);
        }
    return b;
}

// The kit's engine owns the element, so the returned reference is good only while the kit lives.
TextLabel& label(pagepop::test::UiTestKit& kit, const std::string& text, float size, Rect r = {100, 100, 300, 100}) {
    TextLabel& l = kit.element("label", r.x, r.y, r.width, r.height).addComponent<TextLabel>();
    l.setText(text);
    l.setFontSize(size);
    return l;
}

}  // namespace

TEST(TextLabel, DrawsOneAtlasQuadPerVisibleGlyph) {
    // Without a font nothing would be drawn, so this stops the test early and prints the path that
    // was tried.
    ASSERT_NE(Font::defaultFont(), nullptr) << Font::defaultFontPath();
    pagepop::test::UiTestKit kit;
    TextLabel& l = label(kit, "Upload Failed!", 20);
    l.setColor({0, 0, 1, 1});
    const auto quads = collectUiDrawList(kit.engine);
    // "Upload Failed!" has 14 characters, one of them a space. This has to be an ASSERT, because
    // quads 0 and 1 are indexed further down.
    ASSERT_EQ(quads.size(), 13u);  // the space has no bitmap
    const Texture& atlas = l.font()->atlas();
    for (const UiQuad& q : quads) {
        EXPECT_EQ(q.texture, &atlas);
        EXPECT_EQ(q.color, Color(0, 0, 1, 1));
        // Corners run counter-clockwise from the bottom left, so 1 lies to the right of 0 and 3
        // lies above it.
        const float w = q.corners[1].x - q.corners[0].x;
        const float h = q.corners[3].y - q.corners[0].y;
        EXPECT_GT(w, 0.5f);
        EXPECT_LT(w, 20.0f);
        EXPECT_GT(h, 1.0f);
        EXPECT_LT(h, 26.0f);
        // The glyph's atlas rectangle really holds ink.
        int x0 = static_cast<int>(q.uv[0].x * static_cast<float>(atlas.width()) + 0.5f);
        // uv runs from 0 to 1 over the atlas, so times its size it gives texels. The added half
        // makes the cast round to the nearest texel; without it, 11.9999 would become 11 and shift
        // the edge.
        int y0 = static_cast<int>(q.uv[0].y * static_cast<float>(atlas.height()) + 0.5f);
        int x1 = static_cast<int>(q.uv[2].x * static_cast<float>(atlas.width()) + 0.5f);
        int y1 = static_cast<int>(q.uv[2].y * static_cast<float>(atlas.height()) + 0.5f);
        int ink = 0;
        // The upper edges are exclusive, so a neighbouring glyph's texels are not counted.
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) ink += atlas.getPixel(x, y).a > 128;
        EXPECT_GT(ink, 2);
    }
    // "U" is taller than it is wide and "p" reaches below the baseline that "U" stands on.
    EXPECT_GT(quads[0].corners[3].y - quads[0].corners[0].y, quads[0].corners[1].x - quads[0].corners[0].x);
    // y grows upwards, so a smaller bottom edge means that the tail of "p" hangs lower than the
    // foot of "U".
    EXPECT_LT(quads[1].corners[0].y, quads[0].corners[0].y - 2);
    const Bounds b = boundsOf(quads);
    EXPECT_GT(b.maxX - b.minX, 100.0f);  // 14 characters of 20 px are well over 100 px
    EXPECT_LT(b.maxX - b.minX, 200.0f);
}

TEST(TextLabel, GlyphsScaleWithTheFontSize) {
    pagepop::test::UiTestKit kit;
    TextLabel& l = label(kit, "H", 16);
    const Bounds small = boundsOf(collectUiDrawList(kit.engine));
    l.setFontSize(32);
    const Bounds big = boundsOf(collectUiDrawList(kit.engine));
    // Glyph bitmaps are whole texels high, so the ratio need not be exactly 2; the slack covers
    // that rounding.
    EXPECT_NEAR((big.maxY - big.minY) / (small.maxY - small.minY), 2.0f, 0.15f);
}

TEST(TextLabel, AlignmentPlacesTheBlockInTheRectangle) {
    // Rectangle x 100..400, y 100..200; "Hello" at 20 px.
    const struct {
        TextAnchor anchor;
        char h;  // l, c, r
        char v;  // t, m, b
    } cases[] = {
        {TextAnchor::UpperLeft, 'l', 't'},   {TextAnchor::UpperCenter, 'c', 't'}, {TextAnchor::UpperRight, 'r', 't'},
        {TextAnchor::MiddleLeft, 'l', 'm'},  {TextAnchor::MiddleCenter, 'c', 'm'}, {TextAnchor::LowerRight, 'r', 'b'},
        {TextAnchor::LowerCenter, 'c', 'b'},
    };
    for (const auto& c : cases) {
        // A new kit for each case, as the draw list covers the whole engine and a label left from
        // an earlier case would widen the bounds.
        pagepop::test::UiTestKit kit;
        TextLabel& l = label(kit, "Hello", 20);
        l.setAlignment(c.anchor);
        const Bounds b = boundsOf(collectUiDrawList(kit.engine));
        const int id = static_cast<int>(c.anchor);
        // The block's edge or centre that the anchor pins, against where it should be.
        const float x = c.h == 'l' ? b.minX : c.h == 'r' ? b.maxX : (b.minX + b.maxX) / 2;
        const float wantX = c.h == 'l' ? 100.0f : c.h == 'r' ? 400.0f : 250.0f;
        // The layout pins the text's advance box, while the bounds measure ink, which starts
        // slightly inside it; hence a few pixels of tolerance.
        EXPECT_NEAR(x, wantX, 3) << id;
        if (c.v == 't') {
            // The ink may not leave the rectangle but must come within 10 px of its top, so
            // neither overflow nor a centred block passes.
            EXPECT_LE(b.maxY, 200) << id;
            EXPECT_GT(b.maxY, 190) << id;
        } else if (c.v == 'b') {
            EXPECT_GE(b.minY, 100) << id;
            // "Hello" has no letter below the baseline, so its ink stops above the rectangle's
            // bottom by the space kept for descenders.
            EXPECT_LT(b.minY, 108) << id;
        } else {
            EXPECT_NEAR((b.minY + b.maxY) / 2, 150, 4) << id;
        }
    }
}

TEST(TextLabel, BreaksLinesAtNewlinesAndWrapsAtSpaces) {
    pagepop::test::UiTestKit kit;
    TextLabel& l = label(kit, "one two three four five six", 20, {0, 0, 120, 300});
    // Counts lines by the distinct bottoms of the caret stops. Exact comparison works as long as
    // the stops of one line share the same value. The layout is fetched on each call, so the count
    // follows the setters below.
    auto lines = [&] {
        std::vector<float> baselines;
        for (const TextLabel::CaretStop& s : l.layout().carets)
            if (std::find(baselines.begin(), baselines.end(), s.bottom) == baselines.end()) baselines.push_back(s.bottom);
        return baselines.size();
    };
    EXPECT_GE(lines(), 3u);
    const Bounds wrapped = boundsOf(collectUiDrawList(kit.engine));
    EXPECT_LE(wrapped.maxX, 120.5f);

    l.setWrap(false);
    EXPECT_EQ(lines(), 1u);
    EXPECT_GT(boundsOf(collectUiDrawList(kit.engine)).maxX, 120.0f);

    l.setText("a\nb");
    EXPECT_EQ(lines(), 2u);
    const float lineHeight = l.font()->metrics(20).lineHeight();
    // Offset 0 is before "a", 1 is the newline and 2 is before "b", so the two carets are one line
    // apart, the first one higher.
    EXPECT_NEAR(l.caretRect(0).y - l.caretRect(2).y, lineHeight, 1.0f);
}

TEST(TextLabel, CaretStopsAdvanceThroughTheText) {
    pagepop::test::UiTestKit kit;
    // The offsets are 0 for "a", 1 for "b", 2 and 3 for the bytes of the last letter, and 4 for
    // the end of the text.
    TextLabel& l = label(kit, "ab\xC3\xA9", 20);  // "abé": é takes two bytes
    const float x0 = l.caretRect(0).x;
    const float x1 = l.caretRect(1).x;
    const float x2 = l.caretRect(2).x;
    const float x4 = l.caretRect(4).x;
    EXPECT_LT(x0, x1);
    EXPECT_LT(x1, x2);
    EXPECT_LT(x2, x4);
    EXPECT_EQ(l.caretRect(3).x, x2);  // inside é: the stop before it
    EXPECT_NEAR(x4 - x0, l.preferredWidth(), 0.5f);
}

TEST(TextLabel, WithoutAFontDrawsNothing) {
    pagepop::test::UiTestKit kit;
    TextLabel& l = label(kit, "text", 20);
    l.setFont(nullptr);
    EXPECT_TRUE(collectUiDrawList(kit.engine).empty());
}

TEST(Font, RejectsFilesThatAreNotFonts) {
    // The process id in the name keeps test runs side by side from overwriting each other's file.
    const auto path = std::filesystem::temp_directory_path() / ("pagepop_not_a_font_" + std::to_string(::getpid()) + ".ttf");
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // load below.
    std::ofstream(path) << "definitely not a font";
    int errors = 0;
    const auto token = Log::addHook([&](const std::string&, const std::string&, LogKind k) { errors += k == LogKind::Error; });
    EXPECT_EQ(Font::load(path), nullptr);
    EXPECT_EQ(Font::load(path.parent_path() / ("pagepop_missing_font_" + std::to_string(::getpid()) + ".ttf")), nullptr);
    // The hook holds a reference to errors, so it has to go before that variable does.
    Log::removeHook(token);
    EXPECT_EQ(errors, 2);
    std::filesystem::remove(path);
}

TEST(Font, AtlasGrowsWithoutMovingGlyphs) {
    auto font = Font::load(Font::defaultFontPath());
    ASSERT_NE(font, nullptr);
    // Kept as a copy, since the comparison below needs the rectangle as it was before the atlas
    // grew.
    const Rect first = font->glyph(U'A', 64).atlasRect;
    const int startHeight = font->atlas().height();
    // Requests 350 code points at a large size, more than the starting height has room for; the
    // results themselves are not needed.
    for (char32_t c = 0x21; c < 0x17F; ++c) (void)font->glyph(c, 64);
    EXPECT_GT(font->atlas().height(), startHeight);
    // The rectangle is in texels, so it can stay the same while the height changes; a uv value for
    // the same place would not.
    EXPECT_EQ(font->glyph(U'A', 64).atlasRect, first);
    // The first glyph's ink is still where its rectangle says.
    int ink = 0;
    for (int y = static_cast<int>(first.y); y < static_cast<int>(first.y + first.height); ++y)
        for (int x = static_cast<int>(first.x); x < static_cast<int>(first.x + first.width); ++x)
            ink += font->atlas().getPixel(x, y).a > 128;
    EXPECT_GT(ink, 100);
}

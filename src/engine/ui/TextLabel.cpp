/*
 * Lays out UTF-8 text as glyph boxes and caret stops, and turns the glyphs into textured quads.
 * Drawing and caret lookups go through layoutIn(), which rebuilds its cached layout when an input
 * has changed. build() converts the area to screen pixels, buildOnScreen() breaks and places the
 * lines there, and build() converts the result back to UI units. preferredWidth() calls build()
 * directly and leaves the cache alone. A layout holds at least one caret stop, even for empty text
 * or no font, and caretRect() relies on that.
 */
#include "engine/ui/TextLabel.hpp"

#include <algorithm>
#include <cmath>

#include "engine/core/SceneObject.hpp"
#include "engine/core/Utf8.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/UiScale.hpp"

namespace pagepop::engine {

namespace {

// A decoded character with the byte offset where it starts, so that caret stops can refer back to
// the original text.
struct Ch {
    std::size_t byte;
    char32_t cp;
};

bool isBlank(char32_t cp) { return cp == U' ' || cp == U'\t'; }

// Advances in one font and size, kerning included.
struct Pen {
    Font& font;
    int px;

    // `prev` is null at the start of a line, where there is nothing to kern against.
    [[nodiscard]] float advance(const Ch* prev, const Ch& c) const {
        float a = font.glyph(c.cp, px).advance;
        if (prev) a += font.kerning(prev->cp, c.cp, px);
        return a;
    }
    // The width of the first `count` characters of `line`.
    [[nodiscard]] float measure(const std::vector<Ch>& line, std::size_t count) const {
        float pen = 0;
        for (std::size_t i = 0; i < count; ++i) pen += advance(i ? &line[i - 1] : nullptr, line[i]);
        return pen;
    }
};

// Lines: each holds its characters; `ends` is the byte where the line stops (its '\n', or
// where the next wrapped line starts, or the end of the text).
struct Lines {
    // Starts with one empty line, so empty text still gets a line and a caret stop.
    std::vector<std::vector<Ch>> lines = std::vector<std::vector<Ch>>(1);
    std::vector<std::size_t> ends;
};

// Breaks at '\n' and, when wrapping, before a word that would pass `width`.
Lines breakLines(const std::string& text, const Pen& pen, float width, bool wrapLines) {
    Lines out;
    float x = 0;
    std::ptrdiff_t lastBlank = -1;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t at = pos;
        // Moves pos past the character, which is why the loop header has no step.
        const char32_t cp = Utf8::next(text, pos);
        if (cp == U'\n') {
            out.ends.push_back(at);
            out.lines.emplace_back();
            x = 0;
            lastBlank = -1;
            continue;
        }
        std::vector<Ch>& line = out.lines.back();
        const Ch c{at, cp};
        float adv = pen.advance(line.empty() ? nullptr : &line.back(), c);
        // Blanks do not cause a break themselves; they stay at the end of the line, even past the
        // width. With 10-pixel characters and width 45, "ab cd" breaks at 'd' (40 + 10 > 45): "ab
        // " stays, 'c' moves down and the line ends at byte 3.
        if (wrapLines && !isBlank(cp) && lastBlank >= 0 && x + adv > width) {
            std::vector<Ch> rest(line.begin() + lastBlank + 1, line.end());
            line.resize(static_cast<std::size_t>(lastBlank) + 1);
            // Nothing follows the blank when the current character is the first of its word; the
            // new line then starts at that character.
            out.ends.push_back(rest.empty() ? at : rest.front().byte);
            out.lines.push_back(std::move(rest));
            // Measured afresh, because the first character moved down no longer has kerning
            // against the blank before it. The advance of the current character is worked out
            // again for the same reason.
            x = pen.measure(out.lines.back(), out.lines.back().size());
            lastBlank = -1;
            adv = pen.advance(out.lines.back().empty() ? nullptr : &out.lines.back().back(), c);
        }
        out.lines.back().push_back(c);
        x += adv;
        if (isBlank(cp)) lastBlank = static_cast<std::ptrdiff_t>(out.lines.back().size()) - 1;
    }
    out.ends.push_back(text.size());
    return out;
}

// Where the first line's top goes for text `height` tall in `area`.
float textTop(TextAnchor alignment, const Rect& area, float height) {
    switch (alignment) {
        case TextAnchor::MiddleLeft:
        case TextAnchor::MiddleCenter:
        case TextAnchor::MiddleRight: return area.y + area.height * 0.5f + height * 0.5f;
        case TextAnchor::LowerLeft:
        case TextAnchor::LowerCenter:
        case TextAnchor::LowerRight: return area.y + height;
        default: return area.y + area.height;
    }
}

// Where a line `width` wide starts in `area`, on a whole pixel.
float lineLeft(TextAnchor alignment, const Rect& area, float width) {
    // A line wider than the area starts left of it when centred or right-aligned.
    float x0 = area.x;
    switch (alignment) {
        case TextAnchor::UpperCenter:
        case TextAnchor::MiddleCenter:
        case TextAnchor::LowerCenter: x0 = area.x + (area.width - width) * 0.5f; break;
        case TextAnchor::UpperRight:
        case TextAnchor::MiddleRight:
        case TextAnchor::LowerRight: x0 = area.x + area.width - width; break;
        default: break;
    }
    return std::round(x0);
}

// Size 14 at factor 1.25 is 17.5 and becomes 18; a zero or negative size becomes 1.
int screenSize(float fontSize, float factor) { return std::max(1, static_cast<int>(std::lround(fontSize * factor))); }

}  // namespace

TextLabel::TextLabel() : UiGraphic(false), font_(Font::defaultFont()) {}

TextLabel::Layout TextLabel::build(const Rect& area, bool wrapLines) const {
    const float f = UiScale::factor();
    if (f == 1.0f) return buildOnScreen(area, wrapLines, f);
    // At factor 1.5 an area 200 wide is laid out as 300, and a glyph placed at 30 comes back at
    // 20.
    Layout out = buildOnScreen({area.x * f, area.y * f, area.width * f, area.height * f}, wrapLines, f);
    auto back = [f](Rect& r) { r = {r.x / f, r.y / f, r.width / f, r.height / f}; };
    // Only the boxes are scaled back; atlasRect is in texture pixels and must stay as it is.
    for (PlacedGlyph& g : out.glyphs) back(g.box);
    for (CaretStop& c : out.carets) {
        c.x /= f;
        c.bottom /= f;
        c.height /= f;
    }
    out.width /= f;
    out.height /= f;
    return out;
}

TextLabel::Layout TextLabel::buildOnScreen(const Rect& area, bool wrapLines, float factor) const {
    Layout out;
    Font* font = font_.get();
    const int px = screenSize(fontSize_, factor);
    if (!font) {
        // Without a font there are no glyphs, but one stop at the area's corner still gives
        // caretRect() an answer.
        out.carets.push_back({0, area.x, area.y, static_cast<float>(px)});
        return out;
    }
    const Font::VerticalMetrics m = font->metrics(px);
    const float lineHeight = m.lineHeight() * lineSpacing_;
    const Pen pen{*font, px};
    const Lines broken = breakLines(text_, pen, area.width, wrapLines);
    const std::vector<std::vector<Ch>>& lines = broken.lines;

    out.height = static_cast<float>(lines.size()) * lineHeight;
    const float top = textTop(alignment_, area, out.height);
    for (std::size_t li = 0; li < lines.size(); ++li) {
        const std::vector<Ch>& line = lines[li];
        // Trailing blanks do not count for alignment.
        std::size_t visible = line.size();
        while (visible > 0 && isBlank(line[visible - 1].cp)) --visible;
        const float width = pen.measure(line, visible);
        out.width = std::max(out.width, width);
        // Lines go down from the top: with top 50, line height 20 and ascent 15, the second
        // baseline is at 15. The descent is added, not subtracted, so it counts as negative below
        // the baseline: -5 puts the bottom at 10 and makes the height 20.
        const float baseline = std::round(top - static_cast<float>(li) * lineHeight - m.ascent);
        const float bottom = baseline + m.descent;
        const float height = m.ascent - m.descent;
        float x = lineLeft(alignment_, area, width);
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (i) x += font->kerning(line[i - 1].cp, line[i].cp, px);
            // The stop is taken after kerning and before the advance, so the caret stands right
            // where the character begins. Trailing blanks get stops too, though they were left out
            // of the width.
            out.carets.push_back({line[i].byte, x, bottom, height});
            const Font::Glyph& g = font->glyph(line[i].cp, px);
            // Glyphs with no picture, such as a space, add no quad but still move x on.
            if (g.atlasRect.width > 0)
                out.glyphs.push_back({{std::round(x + g.box.x), baseline + g.box.y, g.box.width, g.box.height}, g.atlasRect});
            x += g.advance;
        }
        // Lets the caret stand after the last character: at the '\n' itself, at the start of the
        // next wrapped line, or at the end of the text.
        out.carets.push_back({broken.ends[li], x, bottom, height});
    }
    // A wrapped line's end and the next line's start share a byte; keep the start.
    std::stable_sort(out.carets.begin(), out.carets.end(), [](const CaretStop& a, const CaretStop& b) { return a.byte < b.byte; });
    return out;
}

const TextLabel::Layout& TextLabel::layout() const {
    const auto* rt = getComponent<RectTransform>();
    // Without a RectTransform the area has zero width, so wrapping breaks before each word that
    // follows a blank.
    return layoutIn(rt ? rt->rect() : Rect{});
}

const TextLabel::Layout& TextLabel::layoutIn(const Rect& area) const {
    const float f = UiScale::factor();
    const int px = screenSize(fontSize_, f);
    Cache& c = cache_;
    // Every setting that build() depends on is compared here and stored below; a new one has to be
    // added in both places, or the label would keep showing an outdated layout.
    if (!c.valid || c.text != text_ || c.font != font_.get() || c.size != px || c.factor != f || !(c.area == area) ||
        c.alignment != alignment_ || c.wrap != wrap_ || c.lineSpacing != lineSpacing_) {
        c.layout = build(area, wrap_);
        c.text = text_;
        c.font = font_.get();
        c.size = px;
        c.factor = f;
        c.area = area;
        c.alignment = alignment_;
        c.wrap = wrap_;
        c.lineSpacing = lineSpacing_;
        c.valid = true;
    }
    return c.layout;
}

Rect TextLabel::caretRect(std::size_t byte) const {
    const Layout& l = layout();
    const CaretStop* best = &l.carets.front();
    for (const CaretStop& s : l.carets) {
        // Among stops with the same byte the last one wins, which puts the caret at the start of a
        // wrapped line instead of the end of the one before. An offset inside a multi-byte
        // character falls back to that character's start.
        if (s.byte > byte) break;
        best = &s;
    }
    return {best->x, best->bottom, 1.0f, best->height};
}

// An empty area will do, since without wrapping neither it nor the alignment affects the measured
// width. Trailing blanks are not counted.
float TextLabel::preferredWidth() const { return build(Rect{}, false).width; }

void TextLabel::appendQuads(const UiNode& node, std::vector<UiQuad>& out) const {
    const Color c = drawColor(node.alpha);
    // Checked before the layout, so a label with nothing to draw does not build one.
    if (c.a <= 0.0f || text_.empty() || !font_) return;
    const Layout& l = layoutIn(node.rect);
    const Texture& atlas = font_->atlas();
    const auto w = static_cast<float>(atlas.width());
    const auto h = static_cast<float>(atlas.height());
    for (const PlacedGlyph& g : l.glyphs) {
        const Rect& a = g.atlasRect;
        // Atlas pixels become fractions of the texture: x 128 and width 64 in a 512-wide atlas
        // give 0.25 to 0.375.
        out.push_back(makeQuad(node, g.box, {a.x / w, a.y / h}, {(a.x + a.width) / w, (a.y + a.height) / h}, &atlas, c));
    }
}

}  // namespace pagepop::engine

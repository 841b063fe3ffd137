#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engine/ui/Font.hpp"
#include "engine/ui/TextAnchor.hpp"
#include "engine/ui/UiGraphic.hpp"

namespace pagepop::engine {

// Text drawn in the label's rectangle: UTF-8, lines broken at '\n' and, when wrapping is
// on, at spaces to fit the width. One quad per visible glyph from the font's atlas, tinted
// by the colour. Not a pointer target unless asked.
class TextLabel : public UiGraphic {
public:
    TextLabel();

    [[nodiscard]] const std::string& text() const { return text_; }
    void setText(std::string text) { text_ = std::move(text); }
    // Pixels per em (UI units); drawn at the nearest whole size on the screen, at least 1, so
    // glyphs of a scaled UI (UiScale) are made at the size they are shown. Default 14.
    [[nodiscard]] float fontSize() const { return fontSize_; }
    void setFontSize(float size) { fontSize_ = size; }
    [[nodiscard]] TextAnchor alignment() const { return alignment_; }
    void setAlignment(TextAnchor a) { alignment_ = a; }
    // On by default.
    [[nodiscard]] bool wrap() const { return wrap_; }
    void setWrap(bool on) { wrap_ = on; }
    // Multiplier on the font's line height. Default 1.
    [[nodiscard]] float lineSpacing() const { return lineSpacing_; }
    void setLineSpacing(float s) { lineSpacing_ = s; }
    // The bundled font unless set; none draws nothing.
    [[nodiscard]] const std::shared_ptr<Font>& font() const { return font_; }
    void setFont(std::shared_ptr<Font> font) { font_ = std::move(font); }

    // One laid-out glyph in the label's own space.
    struct PlacedGlyph {
        Rect box;        // own space, y up
        Rect atlasRect;  // texture pixels in the font's atlas
    };
    // Where the caret stands before the character at a byte offset (and after the last).
    struct CaretStop {
        std::size_t byte = 0;
        float x = 0;
        float bottom = 0;  // the line's lowest point
        float height = 0;  // the line's height
    };
    struct Layout {
        std::vector<PlacedGlyph> glyphs;
        std::vector<CaretStop> carets;  // ordered by byte offset, the end included
        float width = 0;                // widest line
        float height = 0;               // all lines
    };
    // The layout for the current text, size and rectangle (cached until one changes).
    [[nodiscard]] const Layout& layout() const;
    // The caret at byte offset `byte` (rounded down to a stop) as a 1-pixel-wide rectangle in own space.
    [[nodiscard]] Rect caretRect(std::size_t byte) const;
    // Width of the widest line without wrapping, pixels.
    [[nodiscard]] float preferredWidth() const;

    void appendQuads(const UiNode& node, std::vector<UiQuad>& out) const override;

private:
    [[nodiscard]] Layout build(const Rect& area, bool wrap) const;
    // `area` and the result in screen pixels, for `factor` screen pixels per UI unit.
    [[nodiscard]] Layout buildOnScreen(const Rect& area, bool wrap, float factor) const;
    [[nodiscard]] const Layout& layoutIn(const Rect& area) const;

    std::string text_;
    float fontSize_ = 14.0f;
    TextAnchor alignment_ = TextAnchor::UpperLeft;
    bool wrap_ = true;
    float lineSpacing_ = 1.0f;
    std::shared_ptr<Font> font_;

    struct Cache {
        std::string text;
        const Font* font = nullptr;
        int size = 0;
        float factor = 0;
        Rect area;
        TextAnchor alignment{};
        bool wrap = false;
        float lineSpacing = 0;
        bool valid = false;
        Layout layout;
    };
    mutable Cache cache_;
};

}  // namespace pagepop::engine

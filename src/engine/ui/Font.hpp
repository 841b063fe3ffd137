#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "engine/render/Texture.hpp"
#include "engine/ui/Rect.hpp"

namespace pagepop::engine {

// A TrueType font rasterized on demand into one glyph atlas: an RGBA texture, white, with
// the coverage in alpha, row 0 at the bottom. Glyphs are cached per pixel size; the atlas
// grows upward when full, so atlas positions already handed out stay valid.
// Main thread only.
class Font {
public:
    struct VerticalMetrics {
        float ascent = 0;   // above the baseline, pixels
        float descent = 0;  // below the baseline, pixels (negative)
        float lineGap = 0;
        [[nodiscard]] float lineHeight() const { return ascent - descent + lineGap; }
    };
    struct Glyph {
        float advance = 0;  // pen movement, pixels
        Rect box;           // bitmap box from the pen on the baseline, y up; empty for blanks
        Rect atlasRect;     // where the bitmap lies in the atlas, texture pixels
        int index = 0;      // the font's glyph index (0: missing)
    };

    // Nullptr and an error line when the file cannot be read or is not a font.
    [[nodiscard]] static std::shared_ptr<Font> load(const std::filesystem::path& file);
    [[nodiscard]] static std::shared_ptr<Font> fromBytes(std::vector<std::uint8_t> bytes);
    // The bundled DejaVu Sans (assets/fonts/), loaded once; nullptr when it is missing.
    [[nodiscard]] static std::shared_ptr<Font> defaultFont();
    // Where the bundled font is looked for: $PAGEPOP_ASSETS_DIR/fonts, else the source tree's assets.
    [[nodiscard]] static std::filesystem::path defaultFontPath();

    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Metrics at a size in pixels per em.
    [[nodiscard]] VerticalMetrics metrics(int pixelSize) const;
    // The glyph of `codepoint` at `pixelSize`, rasterized into the atlas on first use.
    const Glyph& glyph(char32_t codepoint, int pixelSize);
    // Extra advance between two code points, pixels (usually negative or zero).
    [[nodiscard]] float kerning(char32_t left, char32_t right, int pixelSize) const;
    [[nodiscard]] bool hasGlyph(char32_t codepoint) const;

    [[nodiscard]] Texture& atlas() { return atlas_; }
    [[nodiscard]] const Texture& atlas() const { return atlas_; }
    [[nodiscard]] std::size_t cachedGlyphs() const { return glyphs_.size(); }

private:
    struct Info;
    explicit Font(std::vector<std::uint8_t> bytes, std::unique_ptr<Info> info);
    [[nodiscard]] float scaleFor(int pixelSize) const;
    // A free place for a w x h bitmap; grows the atlas when needed. False when it cannot.
    bool reserve(int w, int h, int& x, int& y);

    std::vector<std::uint8_t> bytes_;  // the font file; the parser reads it in place
    std::unique_ptr<Info> info_;
    Texture atlas_;
    std::map<std::pair<char32_t, int>, Glyph> glyphs_;
    int shelfX_ = 0;
    int shelfY_ = 0;
    int shelfHeight_ = 0;
};

}  // namespace pagepop::engine

/*
 * Loads TrueType fonts through stb_truetype and draws glyphs into a shared atlas as they are first
 * asked for. glyph() looks in the cache, then measures the glyph, asks reserve() for a place,
 * writes the coverage there and stores the result for good. The atlas is filled in shelves, left
 * to right and then upward, and space is not given back. Metrics, kerning and glyph bitmaps share
 * scaleFor(), so they agree at a given pixel size.
 */
#include "engine/ui/Font.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "engine/core/Log.hpp"

#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>

namespace pagepop::engine {

namespace {

constexpr int kAtlasWidth = 512;
constexpr int kAtlasStartHeight = 256;
constexpr int kAtlasMaxHeight = 4096;
constexpr int kPadding = 1;  // keeps neighbours out of each other's filtering

}  // namespace

// Defined here so that the header does not need stb_truetype; the destructor is defaulted in this
// file because it needs the complete type.
struct Font::Info {
    stbtt_fontinfo font{};
};

Font::Font(std::vector<std::uint8_t> bytes, std::unique_ptr<Info> info)
    : bytes_(std::move(bytes)), info_(std::move(info)), atlas_(kAtlasWidth, kAtlasStartHeight, TextureFormat::RGBA32) {
    // White everywhere so that the tint alone gives the colour; coverage goes into alpha.
    auto px = atlas_.mutablePixels();
    // The loop leaves each fourth byte, the alpha, at zero, so unused atlas space is transparent
    // white.
    for (std::size_t i = 0; i < px.size(); i += 4) px[i] = px[i + 1] = px[i + 2] = 255;
    atlas_.apply();
}

Font::~Font() = default;

std::shared_ptr<Font> Font::fromBytes(std::vector<std::uint8_t> bytes) {
    if (bytes.empty()) return nullptr;
    auto info = std::make_unique<Info>();
    const int offset = stbtt_GetFontOffsetForIndex(bytes.data(), 0);
    // The parser keeps a pointer into this data. Moving the vector afterwards keeps its buffer, so
    // the pointer stays valid as long as bytes_ is not changed.
    if (offset < 0 || !stbtt_InitFont(&info->font, bytes.data(), offset)) return nullptr;
    return std::shared_ptr<Font>(new Font(std::move(bytes), std::move(info)));
}

std::shared_ptr<Font> Font::load(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> bytes;
    if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    auto font = fromBytes(std::move(bytes));
    if (!font) Log::error("Font: cannot load " + file.string());
    return font;
}

std::filesystem::path Font::defaultFontPath() {
    const char* dir = std::getenv("PAGEPOP_ASSETS_DIR");
    const std::filesystem::path assets = dir && *dir ? std::filesystem::path(dir) : std::filesystem::path(PAGEPOP_SOURCE_DIR) / "assets";
    return assets / "fonts" / "DejaVuSans.ttf";
}

std::shared_ptr<Font> Font::defaultFont() {
    static std::shared_ptr<Font> font;
    // Remembers the attempt and not just the result, so a missing font is neither read nor logged
    // again on later calls.
    static bool tried = false;
    if (!tried) {
        tried = true;
        font = load(defaultFontPath());
    }
    return font;
}

float Font::scaleFor(int pixelSize) const {
    // The size maps to the em square, not to the height from ascent to descent. Sizes below 1
    // count as 1, here as in glyph().
    return stbtt_ScaleForMappingEmToPixels(&info_->font, static_cast<float>(std::max(1, pixelSize)));
}

Font::VerticalMetrics Font::metrics(int pixelSize) const {
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&info_->font, &ascent, &descent, &gap);
    const float s = scaleFor(pixelSize);
    return {static_cast<float>(ascent) * s, static_cast<float>(descent) * s, static_cast<float>(gap) * s};
}

bool Font::hasGlyph(char32_t codepoint) const {
    return stbtt_FindGlyphIndex(&info_->font, static_cast<int>(codepoint)) != 0;
}

float Font::kerning(char32_t left, char32_t right, int pixelSize) const {
    return static_cast<float>(stbtt_GetCodepointKernAdvance(&info_->font, static_cast<int>(left), static_cast<int>(right))) *
           scaleFor(pixelSize);
}

// Each bitmap gets a pixel of space to its left and below. In an empty atlas a 10x12 bitmap goes
// to (1, 1), then shelfX_ is 11 and shelfHeight_ 13; the next shelf starts at row 13 and places
// its bitmaps from row 14.
bool Font::reserve(int w, int h, int& x, int& y) {
    if (w + 2 * kPadding > atlas_.width()) return false;
    if (shelfX_ + w + kPadding > atlas_.width()) {  // next shelf
        shelfY_ += shelfHeight_;
        shelfX_ = 0;
        shelfHeight_ = 0;
    }
    const int needHeight = shelfY_ + std::max(shelfHeight_, h + kPadding) + kPadding;
    // Doubles until the shelf fits: a need of 300 rows grows 256 to 512. Pixel positions survive
    // this, but UVs divided by the atlas height must be computed anew.
    if (needHeight > atlas_.height()) {
        int grown = atlas_.height();
        while (grown < needHeight) grown *= 2;
        if (grown > kAtlasMaxHeight) return false;
        // New rows go on top, so every position handed out so far stays where it is.
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(atlas_.width()) * static_cast<std::size_t>(grown) * 4);
        for (std::size_t i = 0; i < bytes.size(); i += 4) bytes[i] = bytes[i + 1] = bytes[i + 2] = 255;
        std::copy(atlas_.pixels().begin(), atlas_.pixels().end(), bytes.begin());
        atlas_.replace(atlas_.width(), grown, std::move(bytes));
    }
    x = shelfX_ + kPadding;
    y = shelfY_ + kPadding;
    shelfX_ += w + kPadding;
    shelfHeight_ = std::max(shelfHeight_, h + kPadding);
    return true;
}

const Font::Glyph& Font::glyph(char32_t codepoint, int pixelSize) {
    pixelSize = std::max(1, pixelSize);
    const auto key = std::make_pair(codepoint, pixelSize);
    // Later insertions do not move entries of a std::map, so returned references stay valid for
    // the font's lifetime.
    if (auto it = glyphs_.find(key); it != glyphs_.end()) return it->second;

    const float s = scaleFor(pixelSize);
    Glyph g;
    g.index = stbtt_FindGlyphIndex(&info_->font, static_cast<int>(codepoint));
    int advance = 0, bearing = 0;
    stbtt_GetGlyphHMetrics(&info_->font, g.index, &advance, &bearing);
    g.advance = static_cast<float>(advance) * s;

    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetGlyphBitmapBox(&info_->font, g.index, s, s, &x0, &y0, &x1, &y1);
    const int w = x1 - x0;
    const int h = y1 - y0;
    int ax = 0, ay = 0;
    // Blanks such as a space take no atlas room and keep an empty box, but their advance still
    // counts.
    if (w > 0 && h > 0 && !stbtt_IsGlyphEmpty(&info_->font, g.index)) {
        if (reserve(w, h, ax, ay)) {
            std::vector<unsigned char> bitmap(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
            stbtt_MakeGlyphBitmap(&info_->font, bitmap.data(), w, h, w, s, s, g.index);
            // The rasterizer writes top row first; the atlas keeps row 0 at the bottom.
            auto px = atlas_.mutablePixels();
            for (int row = 0; row < h; ++row)
                for (int col = 0; col < w; ++col) {
                    // Flips the rows and picks the alpha byte, the fourth of each pixel. With ay =
                    // 1 and h = 12, bitmap row 0 lands in atlas row 12 and row 11 in atlas row 1.
                    const auto dst = (static_cast<std::size_t>(ay + h - 1 - row) * static_cast<std::size_t>(atlas_.width()) +
                                      static_cast<std::size_t>(ax + col)) * 4 + 3;
                    px[dst] = bitmap[static_cast<std::size_t>(row) * static_cast<std::size_t>(w) + static_cast<std::size_t>(col)];
                }
            atlas_.apply();
            // stb's box is y down from the baseline; ours is y up.
            g.box = {static_cast<float>(x0), static_cast<float>(-y1), static_cast<float>(w), static_cast<float>(h)};
            g.atlasRect = {static_cast<float>(ax), static_cast<float>(ay), static_cast<float>(w), static_cast<float>(h)};
        } else {
            Log::warning("Font: glyph atlas full; a glyph is left out");
        }
    }
    // A glyph that found no room is cached as well, with its advance but an empty box, so it is
    // not tried again and the warning comes once per code point and size.
    return glyphs_.emplace(key, g).first->second;
}

}  // namespace pagepop::engine

/*
 * Paints a marker texture pixel by pixel in a single colour, where only the alpha tells the border
 * from the inside.
 */
#include "app/colouring/MarkerTextures.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace pagepop::app {

using namespace pagepop::engine;

std::shared_ptr<Texture> MarkerTextures::frame(Color32 colour, const Style& style) {
    if (style.width < 3 || style.height < 3) throw std::invalid_argument("a marker frame needs at least 3 x 3 pixels");
    auto texture = std::make_shared<Texture>(style.width, style.height, TextureFormat::RGBA32);
    // The default 148 x 210 with a share of 0.05 gives lround(7.4) = 7 pixels; the minimum of 1
    // keeps a border however small the share is.
    const int thickness =
        std::max(1, static_cast<int>(std::lround(style.frameShare * std::min(style.width, style.height))));
    auto pixels = texture->mutablePixels();
    for (int y = 0; y < style.height; ++y)
        for (int x = 0; x < style.width; ++x) {
            // Distance to the nearest side, 0 on the outermost pixels, so the test below marks
            // exactly `thickness` pixels inward from each side.
            const int edge = std::min({x, y, style.width - 1 - x, style.height - 1 - y});
            std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * style.width + x) * 4];
            p[0] = colour.r;
            p[1] = colour.g;
            p[2] = colour.b;
            p[3] = edge < thickness ? style.frameAlpha : style.tintAlpha;
        }
    texture->apply();
    return texture;
}

std::shared_ptr<Texture> MarkerTextures::merah(const Style& style) { return frame({230, 40, 40, 255}, style); }
std::shared_ptr<Texture> MarkerTextures::hijau(const Style& style) { return frame({40, 200, 70, 255}, style); }

}  // namespace pagepop::app

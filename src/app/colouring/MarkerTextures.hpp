#pragma once
#include <memory>

#include "engine/render/Color32.hpp"
#include "engine/render/Texture.hpp"

namespace pagepop::app {

struct MarkerStyle {
    int width = 148;           // texture pixels; the page's aspect keeps the frame even
    int height = 210;
    float frameShare = 0.05f;  // frame thickness as a share of the shorter side
    std::uint8_t frameAlpha = 200;
    std::uint8_t tintAlpha = 40;
};

// The marker plane's pictures, drawn in code: a see-through frame along the page's edges
// over a faint tint of the same colour, so the page stays readable under it.
class MarkerTextures {
public:
    using Style = MarkerStyle;

    // A frame of `colour` (its alpha ignored): RGBA, applied.
    [[nodiscard]] static std::shared_ptr<engine::Texture> frame(engine::Color32 colour, const Style& style);
    // The red (merah) and green (hijau) markers.
    [[nodiscard]] static std::shared_ptr<engine::Texture> merah(const Style& style = Style{});
    [[nodiscard]] static std::shared_ptr<engine::Texture> hijau(const Style& style = Style{});
};

}  // namespace pagepop::app

#pragma once
#include <memory>

#include "engine/math/Vec2.hpp"
#include "engine/render/Texture.hpp"
#include "engine/ui/Rect.hpp"

namespace pagepop::engine {

// A picture for the UI: a rectangle of a texture (texture pixels, from its bottom-left)
// and a pivot (fractions of that rectangle). Plain data; the texture is shared with
// whoever made it.
struct Sprite {
    std::shared_ptr<Texture> texture;
    Rect rect;
    Vec2 pivot{0.5f, 0.5f};

    // The whole texture, pivot in the centre.
    [[nodiscard]] static Sprite whole(std::shared_ptr<Texture> texture) {
        Sprite s;
        if (texture) s.rect = {0.0f, 0.0f, static_cast<float>(texture->width()), static_cast<float>(texture->height())};
        s.texture = std::move(texture);
        return s;
    }
    [[nodiscard]] static Sprite create(std::shared_ptr<Texture> texture, Rect rect, Vec2 pivot = {0.5f, 0.5f}) {
        return {std::move(texture), rect, pivot};
    }
};

}  // namespace pagepop::engine

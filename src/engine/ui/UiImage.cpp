/*
 * Turns an image into at most one quad, plain or textured, shrinking its rectangle first when the
 * sprite's aspect is to be kept.
 */
#include "engine/ui/UiImage.hpp"

namespace pagepop::engine {

void UiImage::appendQuads(const UiNode& node, std::vector<UiQuad>& out) const {
    const Color c = drawColor(node.alpha);
    if (c.a <= 0.0f) return;
    Rect area = node.rect;
    if (!sprite_ || !sprite_->texture) {
        out.push_back(makeQuad(node, area, {0, 0}, {1, 1}, nullptr, c));
        return;
    }
    const Sprite& s = *sprite_;
    const auto tw = static_cast<float>(s.texture->width());
    const auto th = static_cast<float>(s.texture->height());
    // A zero side has no usable aspect; the image then fills its rectangle.
    if (preserveAspect_ && s.rect.width > 0 && s.rect.height > 0 && area.width > 0 && area.height > 0) {
        const float aspect = s.rect.width / s.rect.height;
        const Vec2 centre = area.center();
        // A 200 x 100 sprite (aspect 2) in a 300 x 100 area: 3 > 2, so the width becomes 200 and x
        // moves by 50.
        if (area.width / area.height > aspect)
            area.width = area.height * aspect;
        else
            area.height = area.width / aspect;
        area.x = centre.x - area.width * 0.5f;
        area.y = centre.y - area.height * 0.5f;
    }
    out.push_back(makeQuad(node, area, {s.rect.x / tw, s.rect.y / th},
                           {(s.rect.x + s.rect.width) / tw, (s.rect.y + s.rect.height) / th}, s.texture.get(), c));
}

}  // namespace pagepop::engine

#pragma once
#include <optional>

#include "engine/ui/Sprite.hpp"
#include "engine/ui/UiGraphic.hpp"

namespace pagepop::engine {

// A rectangle of the UI filled with a sprite tinted by the colour, or with the plain
// colour when it has no sprite.
class UiImage : public UiGraphic {
public:
    // None, or a sprite without a texture: the plain colour.
    [[nodiscard]] const std::optional<Sprite>& sprite() const { return sprite_; }
    void setSprite(std::optional<Sprite> sprite) { sprite_ = std::move(sprite); }
    // On: the sprite keeps its aspect, centred in the rectangle, instead of filling it.
    [[nodiscard]] bool preserveAspect() const { return preserveAspect_; }
    void setPreserveAspect(bool on) { preserveAspect_ = on; }

    void appendQuads(const UiNode& node, std::vector<UiQuad>& out) const override;

private:
    std::optional<Sprite> sprite_;
    bool preserveAspect_ = false;
};

}  // namespace pagepop::engine

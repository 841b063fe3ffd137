#pragma once
#include <vector>

#include "engine/core/Component.hpp"
#include "engine/render/Color.hpp"
#include "engine/ui/UiDrawList.hpp"
#include "engine/ui/UiNode.hpp"

namespace pagepop::engine {

// Something the UI draws: the base of images and text labels. Its object gets a
// RectTransform when it has none. Drawn while enabled, in hierarchy order.
class UiGraphic : public Component {
public:
    UiGraphic();

    [[nodiscard]] Color color() const { return color_; }
    void setColor(Color c) { color_ = c; }
    // Whether pointers hit this graphic (images: on, labels: off).
    [[nodiscard]] bool raycastTarget() const { return raycastTarget_; }
    void setRaycastTarget(bool on) { raycastTarget_ = on; }

    // A multiplier on the colour that a control (a button) sets for its state.
    [[nodiscard]] Color stateTint() const { return stateTint_; }
    void setStateTint(Color c) { stateTint_ = c; }
    // Colour times state tint, with the node's group alpha multiplied into alpha.
    [[nodiscard]] Color drawColor(float groupAlpha) const;

    // Appends this graphic's quads for `node` (its own object's node) to `out`.
    virtual void appendQuads(const UiNode& node, std::vector<UiQuad>& out) const = 0;

    // A quad over `rect` (own space) mapped through the node, with UVs `uvMin`..`uvMax`.
    static UiQuad makeQuad(const UiNode& node, const Rect& rect, Vec2 uvMin, Vec2 uvMax, const Texture* texture,
                           Color color);

protected:
    explicit UiGraphic(bool raycastTarget);

private:
    Color color_ = Color::white();
    Color stateTint_ = Color::white();
    bool raycastTarget_ = true;
};

}  // namespace pagepop::engine

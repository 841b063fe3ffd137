/*
 * Holds what the drawable UI elements share: mixing the final colour, and turning a rectangle in
 * the element's own space into a quad on the screen. Derived classes use both from appendQuads().
 */
#include "engine/ui/UiGraphic.hpp"

#include "engine/core/SceneObject.hpp"
#include "engine/ui/RectTransform.hpp"

namespace pagepop::engine {

UiGraphic::UiGraphic() : UiGraphic(true) {}

UiGraphic::UiGraphic(bool raycastTarget) : raycastTarget_(raycastTarget) { RectTransform::of(object()); }

Color UiGraphic::drawColor(float groupAlpha) const {
    return {color_.r * stateTint_.r, color_.g * stateTint_.g, color_.b * stateTint_.b,
            color_.a * stateTint_.a * groupAlpha};
}

UiQuad UiGraphic::makeQuad(const UiNode& node, const Rect& r, Vec2 uvMin, Vec2 uvMax, const Texture* texture,
                           Color color) {
    UiQuad q;
    const Vec2 lo = r.min();
    const Vec2 hi = r.max();
    // The corners go round the rectangle and the UVs below follow the same order; change both
    // together, or the picture is drawn twisted.
    q.corners[0] = RectTransform::project(node.toScreen, lo);
    q.corners[1] = RectTransform::project(node.toScreen, {hi.x, lo.y});
    q.corners[2] = RectTransform::project(node.toScreen, hi);
    q.corners[3] = RectTransform::project(node.toScreen, {lo.x, hi.y});
    q.uv[0] = uvMin;
    q.uv[1] = {uvMax.x, uvMin.y};
    q.uv[2] = uvMax;
    q.uv[3] = {uvMin.x, uvMax.y};
    q.texture = texture;
    q.color = color;
    return q;
}

}  // namespace pagepop::engine

/*
 * Turns anchors, pivot, size and offset into a rectangle and a matrix, and maps points between an
 * element and the screen. Nothing is cached: rectangles, matrices and corners come from
 * placement(), which gathers the ancestor RectTransforms and applies placeIn() from the screen
 * down to the element. An element's own space has its pivot at the origin, and its children are
 * anchored within that space. project() and unproject() apply and invert the final matrix in x and
 * y.
 */
#include "engine/ui/RectTransform.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/core/SceneObject.hpp"
#include "engine/ui/UiTree.hpp"

namespace pagepop::engine {

namespace {

// The screen is the root parent; its own space is centred (see UiTree::screenNode).
Rect screenSpaceRect() { return UiTree::screenNode().rect; }

struct AnchorFrame {
    Vec2 span;       // anchored span within the parent
    Vec2 reference;  // the anchor reference point: the pivot's place with anchoredPosition 0
};

// For a parent from x -400 to 400 with anchors 0.25 and 0.75 and pivot 0.5, lo is -200, hi is 200,
// the span 400 and the reference 0. With equal anchors the span is zero and the pivot no longer
// affects the reference.
AnchorFrame anchorFrame(const Rect& parent, Vec2 anchorMin, Vec2 anchorMax, Vec2 pivot) {
    const Vec2 lo = parent.min() + Vec2::scale(parent.size(), anchorMin);
    const Vec2 hi = parent.min() + Vec2::scale(parent.size(), anchorMax);
    const Vec2 span = hi - lo;
    return {span, lo + Vec2::scale(span, pivot)};
}

}  // namespace

RectTransform& RectTransform::of(SceneObject& object) {
    if (auto* rt = object.getComponent<RectTransform>()) return *rt;
    return object.addComponent<RectTransform>();
}

// Ancestors without a RectTransform are passed over, so their Transforms have no part in the
// layout.
RectTransform* RectTransform::parentRect() const {
    for (SceneObject* o = object().parent(); o; o = o->parent())
        if (auto* rt = o->getComponent<RectTransform>()) return rt;
    return nullptr;
}

RectTransform::Placement RectTransform::placeIn(const Rect& parent) const {
    const AnchorFrame f = anchorFrame(parent, anchorMin_, anchorMax_, pivot_);
    const Vec2 size = f.span + sizeDelta_;
    const Vec2 at = f.reference + anchoredPosition_;
    const Transform& t = object().transform();
    // The rectangle is shifted to put the pivot at the origin, which makes rotation and scale turn
    // about it: size (100, 40) with pivot (0.5, 0) starts at (-50, 0).
    return {Rect{-size.x * pivot_.x, -size.y * pivot_.y, size.x, size.y},
            Mat4::trs({at.x, at.y, 0.0f}, t.localRotation(), t.localScale())};
}

RectTransform::Resolved RectTransform::placement() const {
    std::vector<const RectTransform*> chain{this};
    for (const RectTransform* p = parentRect(); p; p = p->parentRect()) chain.push_back(p);
    Rect rect = screenSpaceRect();
    Mat4 toScreen = UiTree::screenNode().toScreen;
    // The chain was gathered from the element upwards but is walked from the top, since each step
    // needs its parent's finished rectangle. Scale goes into the matrix only, so children are laid
    // out in unscaled sizes.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const Placement p = (*it)->placeIn(rect);
        toScreen = toScreen * p.toParent;
        rect = p.rect;
    }
    return {rect, toScreen};
}

Vec3 RectTransform::localPosition() const {
    const RectTransform* parent = parentRect();
    const Rect within = parent ? parent->rect() : screenSpaceRect();
    const Vec2 at = anchorFrame(within, anchorMin_, anchorMax_, pivot_).reference + anchoredPosition_;
    return {at.x, at.y, 0.0f};
}

void RectTransform::setLocalPosition(Vec3 p) {
    const RectTransform* parent = parentRect();
    const Rect within = parent ? parent->rect() : screenSpaceRect();
    // Undoes localPosition() for the parent's present size; what is stored is the offset from the
    // anchors, so a later resize of the parent can move the element.
    anchoredPosition_ = Vec2{p.x, p.y} - anchorFrame(within, anchorMin_, anchorMax_, pivot_).reference;
}

Vec2 RectTransform::project(const Mat4& toScreen, Vec2 local) {
    const Vec3 s = toScreen.transformPoint({local.x, local.y, 0.0f});
    return {s.x, s.y};
}

std::optional<Vec2> RectTransform::unproject(const Mat4& m, Vec2 screen) {
    // The UI is drawn flat, so only the x-y part of the affine map matters.
    const float a = m.element(0, 0), b = m.element(0, 1), tx = m.element(0, 3);
    const float c = m.element(1, 0), d = m.element(1, 1), ty = m.element(1, 3);
    const float det = a * d - b * c;
    const float scale = std::max({std::fabs(a), std::fabs(b), std::fabs(c), std::fabs(d)});
    // The limit grows with the matrix, so a tiny but even scale still inverts: at 0.001 the
    // determinant is 1e-6 and the limit 1e-12. The negated test also rejects NaN.
    if (!(std::fabs(det) > 1e-6f * scale * scale) || scale == 0.0f) return std::nullopt;
    const float x = screen.x - tx;
    const float y = screen.y - ty;
    return Vec2{(d * x - b * y) / det, (a * y - c * x) / det};
}

std::array<Vec2, 4> RectTransform::screenCorners() const {
    const Resolved r = placement();
    const Vec2 lo = r.rect.min();
    const Vec2 hi = r.rect.max();
    return {project(r.toScreen, lo), project(r.toScreen, {hi.x, lo.y}), project(r.toScreen, hi),
            project(r.toScreen, {lo.x, hi.y})};
}

Rect RectTransform::screenRect() const {
    const auto c = screenCorners();
    Vec2 lo = c[0];
    Vec2 hi = c[0];
    // Rotation or a negative scale can make any corner the lowest or highest, so all four are
    // compared.
    for (const Vec2& p : c) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
    }
    return Rect::fromMinMax(lo, hi);
}

std::optional<Vec2> RectTransform::screenToLocal(Vec2 screen) const { return unproject(placement().toScreen, screen); }

bool RectTransform::containsScreenPoint(Vec2 screen) const {
    const Resolved r = placement();
    const auto local = unproject(r.toScreen, screen);
    // Testing in own space follows the rotated shape itself, not its wider screen bounds.
    return local && r.rect.contains(*local);
}

}  // namespace pagepop::engine

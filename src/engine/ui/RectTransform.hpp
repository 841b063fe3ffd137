#pragma once
#include <array>
#include <optional>

#include "engine/core/Component.hpp"
#include "engine/math/Mat4.hpp"
#include "engine/math/Vec2.hpp"
#include "engine/math/Vec3.hpp"
#include "engine/ui/Rect.hpp"

namespace pagepop::engine {

class SceneObject;

// The layout of a UI element, in screen pixels (the UI is drawn at scale 1). Anchors are
// fractions of the parent rectangle (the nearest ancestor with a RectTransform, else the
// whole screen); with both anchors equal the element has the fixed size `sizeDelta`, with
// them apart it stretches with the parent and `sizeDelta` is added to the anchored span.
// `anchoredPosition` moves the pivot away from its anchor point. The object's Transform
// adds local scale and rotation about the pivot; its local position is not used, the
// anchored position is the element's position.
class RectTransform : public Component {
public:
    // The element's RectTransform, added first when the object has none.
    static RectTransform& of(SceneObject& object);

    [[nodiscard]] Vec2 anchorMin() const { return anchorMin_; }
    void setAnchorMin(Vec2 v) { anchorMin_ = v; }
    [[nodiscard]] Vec2 anchorMax() const { return anchorMax_; }
    void setAnchorMax(Vec2 v) { anchorMax_ = v; }
    // Both anchors at once.
    void setAnchors(Vec2 min, Vec2 max) {
        anchorMin_ = min;
        anchorMax_ = max;
    }
    // The point of the element (fractions of its own size) that the position, rotation
    // and scale refer to. Default (0.5, 0.5), the centre.
    [[nodiscard]] Vec2 pivot() const { return pivot_; }
    void setPivot(Vec2 v) { pivot_ = v; }
    // Offset of the pivot from the anchor reference point, pixels.
    [[nodiscard]] Vec2 anchoredPosition() const { return anchoredPosition_; }
    void setAnchoredPosition(Vec2 v) { anchoredPosition_ = v; }
    // Size minus the anchored span of the parent, pixels. Default (100, 100).
    [[nodiscard]] Vec2 sizeDelta() const { return sizeDelta_; }
    void setSizeDelta(Vec2 v) { sizeDelta_ = v; }

    // Sets the anchored position so that the pivot lies at `p` (x, y) from the parent's
    // pivot, as a local position would place it.
    void setLocalPosition(Vec3 p);
    // The pivot's offset from the parent's pivot (z 0).
    [[nodiscard]] Vec3 localPosition() const;

    // The parent rectangle: the nearest ancestor's RectTransform, or none for the screen.
    [[nodiscard]] RectTransform* parentRect() const;

    // Where the element lies within a parent rectangle given in the parent's own space.
    struct Placement {
        Rect rect;      // the element's rectangle in its own space, relative to its pivot
        Mat4 toParent;  // own space to the parent's space: pivot offset, rotation, scale
    };
    [[nodiscard]] Placement placeIn(const Rect& parentRect) const;

    // The element's rectangle in its own space, relative to its pivot (unscaled pixels).
    [[nodiscard]] Rect rect() const { return placement().rect; }
    // The unscaled size in pixels.
    [[nodiscard]] Vec2 size() const { return rect().size(); }
    // Own space to screen pixels, with every ancestor's scale and rotation.
    [[nodiscard]] Mat4 localToScreen() const { return placement().toScreen; }
    // The four corners on the screen: bottom-left, bottom-right, top-right, top-left.
    [[nodiscard]] std::array<Vec2, 4> screenCorners() const;
    // The axis-aligned bounds of the corners on the screen.
    [[nodiscard]] Rect screenRect() const;
    // A screen point in the element's own space; none when the element is flattened
    // (a zero scale or a quarter turn about x or y) so that no point maps back.
    [[nodiscard]] std::optional<Vec2> screenToLocal(Vec2 screen) const;
    // True when the screen point lies on the element's (transformed) rectangle.
    [[nodiscard]] bool containsScreenPoint(Vec2 screen) const;

    // Maps a point of own space through `toScreen`, dropping depth.
    [[nodiscard]] static Vec2 project(const Mat4& toScreen, Vec2 local);
    // The inverse of project for a flat element; none when it is flattened to a line.
    [[nodiscard]] static std::optional<Vec2> unproject(const Mat4& toScreen, Vec2 screen);

private:
    struct Resolved {
        Rect rect;
        Mat4 toScreen;
    };
    [[nodiscard]] Resolved placement() const;

    Vec2 anchorMin_{0.5f, 0.5f};
    Vec2 anchorMax_{0.5f, 0.5f};
    Vec2 pivot_{0.5f, 0.5f};
    Vec2 anchoredPosition_;
    Vec2 sizeDelta_{100.0f, 100.0f};
};

}  // namespace pagepop::engine

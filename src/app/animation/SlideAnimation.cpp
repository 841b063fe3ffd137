#include "app/animation/SlideAnimation.hpp"

#include <cmath>

#include "app/animation/UiElement.hpp"
#include "engine/core/SceneObject.hpp"
#include "engine/core/Time.hpp"
#include "engine/ui/UiScale.hpp"

namespace pagepop::app {

using namespace pagepop::engine;

namespace {

constexpr float kArrived = 0.1f;

struct SlideOffsets {
    Vec2 start;   // of a slide-in, from the resting place
    Vec2 end;     // of a slide-out, from the resting place
    Vec2 bounce;  // overshoot (in) or wind-up (out) position
};

// sw, sh: the screen in UI units; w, h: the element's scaled size; b: bounciness; d: resting place.
// The diagonal slide-outs use half the screen (halved as whole numbers), the diagonal
// slide-ins the whole screen: elements leaving toward a corner only just clear it.
SlideOffsets offsetsFor(Posisi posisi, int sw, int sh, float w, float h, float b, Vec2 d) {
    const auto fw = static_cast<float>(sw);
    const auto fh = static_cast<float>(sh);
    const auto hw = static_cast<float>(sw / 2);
    const auto hh = static_cast<float>(sh / 2);
    switch (posisi) {
        case Posisi::ATAS: return {{0.0f, fh + h}, {0.0f, fh + h}, {d.x, d.y - b}};
        case Posisi::BAWAH: return {{0.0f, -fh - h}, {0.0f, -fh - h}, {d.x, d.y + b}};
        case Posisi::KIRI: return {{-fw - w, 0.0f}, {-fw - w, 0.0f}, {d.x + b, d.y}};
        case Posisi::KANAN: return {{fw + w, 0.0f}, {fw + w, 0.0f}, {d.x - b, d.y}};
        case Posisi::ATAS_KANAN: return {{fw + w, fh + h}, {hw + w, hh + h}, {d.x - b, d.y - b}};
        case Posisi::ATAS_KIRI: return {{-fw - w, fh + h}, {-hw - w, hh + h}, {d.x + b, d.y - b}};
        case Posisi::BAWAH_KANAN: return {{fw + w, -fh - h}, {hw + w, -hh - h}, {d.x - b, d.y + b}};
        case Posisi::BAWAH_KIRI: return {{-fw - w, -fh - h}, {-hw - w, -hh - h}, {d.x + b, d.y + b}};
    }
    return {{}, {}, d};
}

SlideOffsets offsetsNow(const SlideAnimation& slide, const RectTransform& rect, Posisi posisi) {
    const Vec2 size = rect.sizeDelta();
    const Vec2 scale = scaleXY(slide.transform());
    // Anchored positions are UI units, so the screen is measured in them too.
    const Vec2 canvas = UiScale::canvasSize();
    return offsetsFor(posisi, static_cast<int>(std::lround(canvas.x)), static_cast<int>(std::lround(canvas.y)),
                      size.x * scale.x, size.y * scale.y, slide.bounciness, slide.defaultPosition());
}

}  // namespace

void SlideAnimation::slideIn(Posisi posisi) {
    RectTransform& rect = requireRect(*this, rect_);
    stopAllRoutines();
    playing_ = true;
    const SlideOffsets o = offsetsNow(*this, rect, posisi);
    rect.setAnchoredPosition(defaultPosition_ + o.start);
    startRoutine(slideInRoutine(o.bounce));
}

void SlideAnimation::slideOut(Posisi posisi) {
    RectTransform& rect = requireRect(*this, rect_);
    stopAllRoutines();
    playing_ = true;
    const SlideOffsets o = offsetsNow(*this, rect, posisi);
    if (!isActiveAndEnabled()) return;
    startRoutine(slideOutRoutine(defaultPosition_ + o.end, o.bounce));
}

void SlideAnimation::stopAnimation() {
    RectTransform& rect = requireRect(*this, rect_);
    stopAllRoutines();
    rect.setAnchoredPosition(defaultPosition_);
    playing_ = false;
}

bool SlideAnimation::advance(Vec2 target) {
    RectTransform& rect = requireRect(*this, rect_);
    const Vec2 at = rect.anchoredPosition();
    if (!(Vec2::distance(at, target) > kArrived)) return true;
    rect.setAnchoredPosition(stepToward(at, target, speed * 100.0f * Time::deltaTime()));
    return false;
}

Routine SlideAnimation::slideInRoutine(Vec2 bouncePos) {
    if (bounciness > 0.0f)
        while (!advance(bouncePos)) co_await nextFrame();
    while (!advance(defaultPosition_)) co_await nextFrame();
    requireRect(*this, rect_).setAnchoredPosition(defaultPosition_);
    playing_ = false;
}

Routine SlideAnimation::slideOutRoutine(Vec2 newPos, Vec2 bouncePos) {
    if (bounciness > 0.0f)
        while (!advance(bouncePos)) co_await nextFrame();
    while (!advance(newPos)) co_await nextFrame();
    requireRect(*this, rect_).setAnchoredPosition(newPos);
    playing_ = false;
    object().setActive(false);
}

}  // namespace pagepop::app

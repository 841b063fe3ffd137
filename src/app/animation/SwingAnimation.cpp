#include "app/animation/SwingAnimation.hpp"

#include <cmath>
#include <stdexcept>

#include "app/animation/CanvasAnimation.hpp"
#include "app/animation/UiElement.hpp"
#include "engine/core/Log.hpp"
#include "engine/core/SceneObject.hpp"
#include "engine/core/Time.hpp"

namespace pagepop::app {

using namespace pagepop::engine;

namespace {

[[nodiscard]] float distanceBetween(Vec2 a, Vec2 b) { return Vec2::distance(a, b); }
[[nodiscard]] float distanceBetween(Vec3 a, Vec3 b) { return Vec3::distance(a, b); }

// The angle `a` (degrees, as read back in [0, 360)) moved by whole turns to lie within
// half a turn of `centre`, so that the swing's ends below zero are reached like the others.
float nearTo(float a, float centre) {
    float d = std::fmod(a - centre, 360.0f);
    if (d > 180.0f)
        d -= 360.0f;
    else if (d <= -180.0f)
        d += 360.0f;
    return centre + d;
}

// The anchored position, swung by `offset` either side of the rest position.
struct PositionProperty {
    using Value = Vec2;
    static constexpr float kFactor = 1000.0f;
    static constexpr float kTolerance = 0.1f;
    SwingAnimation& swing;
    const Sibling<RectTransform>& rect;
    Vec2 offset;
    [[nodiscard]] Vec2 rest() const { return swing.defaultPosition(); }
    [[nodiscard]] Vec2 read() const { return requireRect(swing, rect).anchoredPosition(); }
    void write(Vec2 v) const { requireRect(swing, rect).setAnchoredPosition(v); }
};

// The local (x, y) scale, written with depth 0.
struct ScaleProperty {
    using Value = Vec2;
    static constexpr float kFactor = 10.0f;
    static constexpr float kTolerance = 0.0001f;
    SwingAnimation& swing;
    Vec2 offset;
    [[nodiscard]] Vec2 rest() const { return swing.defaultScale(); }
    [[nodiscard]] Vec2 read() const { return scaleXY(swing.transform()); }
    void write(Vec2 v) const { setScaleXY(swing.transform(), v); }
};

// The world Euler angles, read as signed degrees about the rest rotation at the start.
struct RotationProperty {
    using Value = Vec3;
    static constexpr float kFactor = 1000.0f;
    static constexpr float kTolerance = 0.1f;
    SwingAnimation& swing;
    Vec3 offset;
    Vec3 centre;
    [[nodiscard]] Vec3 rest() const { return swing.defaultRotation(); }
    [[nodiscard]] Vec3 read() const {
        const Vec3 e = swing.transform().eulerAngles();
        return {nearTo(e.x, centre.x), nearTo(e.y, centre.y), nearTo(e.z, centre.z)};
    }
    void write(Vec3 v) const { swing.transform().setEulerAngles(v); }
};

}  // namespace

void SwingAnimation::setDefaultPosition(Vec2 position) {
    defaultPosition_ = position;
    restKnown_ = true;
}

void SwingAnimation::setDefaultScale(Vec2 scale) {
    defaultScale_ = scale;
    restKnown_ = true;
}

void SwingAnimation::startSwing(SwingDirection swingDir) {
    stop_ = false;
    switch (swingDir) {
        case SwingDirection::HORIZONTAL:
            startRoutine(swingRoutine(PositionProperty{*this, rect_, {distance, 0.0f}}));
            break;
        case SwingDirection::VERTICAL:
            startRoutine(swingRoutine(PositionProperty{*this, rect_, {0.0f, distance}}));
            break;
        case SwingDirection::TO_SCREEN:
            startRoutine(swingRoutine(ScaleProperty{*this, Vec2{distance, distance} / 100.0f}));
            break;
        case SwingDirection::ROTATION:
            startRoutine(swingRoutine(RotationProperty{*this, {0.0f, 0.0f, distance}, defaultRotation_}));
            break;
        default: break;
    }
}

void SwingAnimation::onEnable() {
    if (restKnown_) {
        startSwing(direction);
        return;
    }
    // The controller records the rest state on its creation. Added after it, this swing
    // was not there to be found, so it asks; added before it, it waits for that creation
    // (later in the same activation, or when the controller is added).
    if (CanvasAnimation* ca = getComponent<CanvasAnimation>(); ca && ca->hasRecordedRestState()) {
        ca->recordRestState(*this);
        startSwing(direction);
        return;
    }
    waitingForRest_ = true;
}

void SwingAnimation::restStateRecorded() {
    restKnown_ = true;
    if (!waitingForRest_) return;
    waitingForRest_ = false;
    if (isActiveAndEnabled()) startSwing(direction);
}

void SwingAnimation::onStart() {
    if (waitingForRest_ && !getComponent<CanvasAnimation>())
        Log::error(describe() + " has no CanvasAnimation on its object to record its rest state; the swing waits for one");
}

void SwingAnimation::onDisable() {
    waitingForRest_ = false;
    if (!restKnown_) return;  // nothing to go back to
    requireRect(*this, rect_).setAnchoredPosition(defaultPosition_);
    setScaleXY(transform(), defaultScale_);
}

CanvasAnimation& SwingAnimation::controller() const { return controller_.require(*this, "CanvasAnimation"); }

template <class Property>
Routine SwingAnimation::swingRoutine(Property property) {
    using Value = typename Property::Value;
    const Value rest = property.rest();
    const Value ends[2] = {rest - property.offset, rest + property.offset};
    int heading = 0;
    co_await waitSeconds(delaySecond);
    for (;;) {
        if (stop_) {
            property.write(property.rest());
            co_return;
        }
        if (!controller().isPlaying()) {
            const Value end = ends[heading];
            const Value at = property.read();
            if (distanceBetween(at, end) > Property::kTolerance)
                property.write(stepToward(at, end, speed * Property::kFactor * Time::deltaTime()));
            else
                heading = 1 - heading;
        }
        co_await nextFrame();
    }
}

}  // namespace pagepop::app

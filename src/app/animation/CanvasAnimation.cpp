/*
 * Fronts the animation components of one element. onCreate looks them up and hands over the rest
 * state they return to; after that an immediate operation starts its component, raises the alpha
 * (autoFade does not) and, for slides, bounces and flips, schedules a forced stop. A queued
 * operation wraps the immediate one in a lambda, which queueRoutine calls once another element's
 * isPlaying has turned true and then false. The delayed reveal of onEnable, the operations and a
 * running fade all write the alpha of the same UiGroup.
 */
#include "app/animation/CanvasAnimation.hpp"

#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "app/animation/UiElement.hpp"
#include "engine/core/SceneObject.hpp"

namespace pagepop::app {

using namespace pagepop::engine;

namespace {

// Both names serve for registering as well as for invoke or cancelInvoke; sharing one constant
// keeps the two sides matching.
constexpr const char* kAlphaToMax = "alphaToMax";
constexpr const char* kStopAnimation = "stopAnimation";

}  // namespace

CanvasAnimation::CanvasAnimation() {
    RectTransform::of(object());
    if (!object().getComponent<UiGroup>()) object().addComponent<UiGroup>();
    registerOperation(kAlphaToMax, [this] { alphaToMax(); });
    registerOperation(kStopAnimation, [this] { stopAnimation(); });
    registerOperation("moveToSet", [this] { moveToSet(); });
    registerOperation("moveToDefault", [this] { moveToDefault(); });
    registerOperation("autoFade", [this] { autoFade(); });
}

void CanvasAnimation::onCreate() {
    slideAnimation_ = getComponent<SlideAnimation>();
    bounceAnimation_ = getComponent<BounceAnimation>();
    swingAnimation_ = getComponent<SwingAnimation>();
    moveAnimation_ = getComponent<MoveAnimation>();
    fadeAnimation_ = getComponent<FadeAnimation>();
    flipAnimation_ = getComponent<FlipAnimation>();

    // Whatever position and scale the element has at this moment becomes its rest state, so
    // nothing may have moved it yet.
    const Vec2 position = requireRect(*this, rect_).anchoredPosition();
    const Vec2 scale = scaleXY(transform());
    if (SlideAnimation* slide = slideAnimation()) slide->setDefaultPosition(position);
    if (BounceAnimation* bounce = bounceAnimation()) bounce->setDefaultScale(scale);
    if (SwingAnimation* swing = swingAnimation()) recordRestState(*swing);
    if (MoveAnimation* move = moveAnimation()) move->setDefaultPosition(position);
    if (FlipAnimation* flip = flipAnimation()) {
        const Vec3 euler = transform().localEulerAngles();
        flip->setDefaultRotation({euler.x, euler.y});
    }
    restRecorded_ = true;
    // A swing enabled before this creation held its start back until now.
    if (SwingAnimation* swing = swingAnimation()) swing->restStateRecorded();
}

void CanvasAnimation::recordRestState(SwingAnimation& swing) const {
    swing.setDefaultPosition(requireRect(*this, rect_).anchoredPosition());
    swing.setDefaultScale(scaleXY(transform()));
}

// With both flags off the element is invisible for one second, unless an operation raises the
// alpha sooner or a queued entrance cancels the reveal. With both on, the alpha stays as it was.
void CanvasAnimation::onEnable() {
    if (!disableTransparent) requireGroup(*this, group_).setAlpha(0.0f);
    if (!keepTransparent) invoke(kAlphaToMax, 1.0f);
}

template <class T>
T& CanvasAnimation::require(const Handle<T>& ref, const char* operation) const {
    if (T* component = ref.get()) return *component;
    // Names the missing component for the exception. The last else takes every remaining type as a
    // flip, so another animation type needs its own branch above it.
    std::string kind;
    if constexpr (std::is_same_v<T, SlideAnimation>) kind = "SlideAnimation";
    else if constexpr (std::is_same_v<T, BounceAnimation>) kind = "BounceAnimation";
    else if constexpr (std::is_same_v<T, SwingAnimation>) kind = "SwingAnimation";
    else if constexpr (std::is_same_v<T, MoveAnimation>) kind = "MoveAnimation";
    else if constexpr (std::is_same_v<T, FadeAnimation>) kind = "FadeAnimation";
    else kind = "FlipAnimation";
    throw std::logic_error(describe() + ": " + operation + " needs a " + kind + " on its object");
}

// ---- immediate operations

void CanvasAnimation::slideIn(Posisi posisi) {
    // Goes first because require throws when the component is missing, leaving the alpha and the
    // stop timer untouched.
    require(slideAnimation_, "slideIn").slideIn(posisi);
    alphaToMax();
    forceStopAnimation();
}

void CanvasAnimation::slideOut(Posisi posisi) {
    require(slideAnimation_, "slideOut").slideOut(posisi);
    alphaToMax();
    forceStopAnimation();
}

void CanvasAnimation::bounceIn(bool membesar, bool isBouncing) {
    require(bounceAnimation_, "bounceIn").bounceIn(membesar, isBouncing);
    alphaToMax();
    forceStopAnimation();
}

void CanvasAnimation::bounceOut(bool membesar, bool isBouncing) {
    require(bounceAnimation_, "bounceOut").bounceOut(membesar, isBouncing);
    alphaToMax();
    forceStopAnimation();
}

void CanvasAnimation::swing(SwingDirection direction) {
    require(swingAnimation_, "swing").startSwing(direction);
    alphaToMax();
}

void CanvasAnimation::moveToSet() {
    // Moves schedule no forced stop, in line with stopAnimation, which leaves moves running.
    require(moveAnimation_, "moveToSet").moveToDistanceSet();
    alphaToMax();
}

void CanvasAnimation::moveToSet(Vec2 distance) {
    require(moveAnimation_, "moveToSet").moveToDistanceSet(distance);
    alphaToMax();
}

void CanvasAnimation::moveToDefault() {
    require(moveAnimation_, "moveToDefault").moveToDefaultPos();
    alphaToMax();
}

// The alpha is not raised here because the pulse steps it from its present value; setting it to 1
// would skip the first rise.
void CanvasAnimation::autoFade() { require(fadeAnimation_, "autoFade").fadeInAndOut(); }

void CanvasAnimation::flip(FlipDirection direction, bool flip360) {
    require(flipAnimation_, "flip").flip(direction, flip360);
    alphaToMax();
    forceStopAnimation();
}

// ---- queued operations

void CanvasAnimation::slideIn(Posisi posisi, CanvasAnimation* playAfter) {
    // Entrances queue as StayTransparent: the reveal pending since onEnable is cancelled, and the
    // alpha is left alone until slideIn raises it.
    queue(playAfter, WhileQueued::StayTransparent, [this, posisi] { slideIn(posisi); });
}

void CanvasAnimation::slideOut(Posisi posisi, CanvasAnimation* playAfter) {
    queue(playAfter, WhileQueued::Opaque, [this, posisi] { slideOut(posisi); });
}

void CanvasAnimation::bounceIn(bool membesar, bool isBouncing, CanvasAnimation* playAfter) {
    queue(playAfter, WhileQueued::StayTransparent, [this, membesar, isBouncing] { bounceIn(membesar, isBouncing); });
}

void CanvasAnimation::bounceOut(bool membesar, bool isBouncing, CanvasAnimation* playAfter) {
    queue(playAfter, WhileQueued::Opaque, [this, membesar, isBouncing] { bounceOut(membesar, isBouncing); });
}

void CanvasAnimation::swing(SwingDirection direction, CanvasAnimation* playAfter) {
    queue(playAfter, WhileQueued::Opaque, [this, direction] { swing(direction); });
}

void CanvasAnimation::moveToSet(CanvasAnimation* playAfter) { moveToSet(Vec2{}, playAfter); }

void CanvasAnimation::moveToSet(Vec2 distance, CanvasAnimation* playAfter) {
    queue(playAfter, WhileQueued::Opaque, [this, distance] {
        // (0, 0) stands for no distance given, which is what the overload without a distance
        // passes.
        if (distance == Vec2{})
            moveToSet();
        else
            moveToSet(distance);
    });
}

void CanvasAnimation::moveToDefault(CanvasAnimation* playAfter) {
    queue(playAfter, WhileQueued::Opaque, [this] { moveToDefault(); });
}

void CanvasAnimation::autoFade(CanvasAnimation* playAfter) {
    queue(playAfter, WhileQueued::StayTransparent, [this] { autoFade(); });
}

void CanvasAnimation::flip(FlipDirection direction, bool flip360, CanvasAnimation* playAfter) {
    queue(playAfter, WhileQueued::StayTransparent, [this, direction, flip360] { flip(direction, flip360); });
}

void CanvasAnimation::queue(CanvasAnimation* playAfter, WhileQueued opacity, std::function<void()> perform) {
    queueing_ = true;
    startRoutine(queueRoutine(Handle<CanvasAnimation>(playAfter), opacity, std::move(perform)));
}

// The first loop waits for playAfter to start, the second for it to finish; an animation already
// running passes the first at once. Swings and fades do not satisfy the first, since isPlaying
// leaves them out, and an endless flip holds the second until it is stopped.
Routine CanvasAnimation::queueRoutine(Handle<CanvasAnimation> playAfter, WhileQueued opacity,
                                      std::function<void()> perform) {
    if (opacity == WhileQueued::StayTransparent)
        cancelInvoke(kAlphaToMax);
    else
        alphaToMax();
    // Resolves the handle at each check, so a playAfter destroyed during the wait ends in the
    // exception, not in a dangling reference.
    const auto other = [&]() -> CanvasAnimation& {
        if (CanvasAnimation* ca = playAfter.get()) return *ca;
        throw std::logic_error(describe() + ": a queued operation has no element to play after");
    };
    while (!other().isPlaying()) co_await nextFrame();
    while (other().isPlaying()) co_await nextFrame();
    // Calls the immediate form, so a missing component is reported only now, and a forced stop
    // counts from here instead of from the queueing.
    perform();
    queueing_ = false;
}

// ---- the rest

FlipPhase CanvasAnimation::getFlipPhase() const { return require(flipAnimation_, "getFlipPhase").getPhase(); }

bool CanvasAnimation::isPlaying() const {
    const SlideAnimation* slide = slideAnimation();
    const BounceAnimation* bounce = bounceAnimation();
    const MoveAnimation* move = moveAnimation();
    const FlipAnimation* flip = flipAnimation();
    return (slide && slide->isPlaying()) || (bounce && bounce->isPlaying()) || (move && move->isPlaying()) ||
           (flip && flip->isPlaying());
}

void CanvasAnimation::stopAnimation() {
    stopAllRoutines();
    if (SlideAnimation* slide = slideAnimation()) slide->stopAnimation();
    if (BounceAnimation* bounce = bounceAnimation()) bounce->stopAnimation();
    if (SwingAnimation* swing = swingAnimation()) swing->stopAnimation();
    // Only sets a request: the pulse brings the alpha to 1 at its next step, whereas bounce and
    // flip are reset within this call.
    if (FadeAnimation* fade = fadeAnimation()) fade->stopAnimation();
    if (FlipAnimation* flip = flipAnimation()) flip->stopAnimation();
}

void CanvasAnimation::alphaToMax() { requireGroup(*this, group_).setAlpha(1.0f); }

void CanvasAnimation::forceStopAnimation() {
    // Each start sets its own timer: with 2 seconds configured, a slide at 0 s and a flip at 1.5 s
    // bring stops at 2 s and 3.5 s, and the first one ends the flip as well.
    if (forceStopAnimationAfterSecond > 0.0f) invoke(kStopAnimation, forceStopAnimationAfterSecond);
}

// Looks the components up again instead of using the stored handles, so those added after onCreate
// are removed too. The RectTransform and the UiGroup stay on the object.
void CanvasAnimation::remove() {
    if (auto* c = getComponent<SlideAnimation>()) c->destroyImmediate();
    if (auto* c = getComponent<BounceAnimation>()) c->destroyImmediate();
    if (auto* c = getComponent<SwingAnimation>()) c->destroyImmediate();
    if (auto* c = getComponent<MoveAnimation>()) c->destroyImmediate();
    if (auto* c = getComponent<FadeAnimation>()) c->destroyImmediate();
    if (auto* c = getComponent<FlipAnimation>()) c->destroyImmediate();
    destroyImmediate();  // last: nothing of this object may be touched after it
}

// Toggles by what the object holds now, not by the stored handles. A component added before
// onCreate is picked up there; one added later stays unknown to the operations, which go through
// the handles.
template <class T>
void CanvasAnimation::addOrRemove() {
    if (T* existing = getComponent<T>())
        existing->destroyImmediate();
    else
        object().addComponent<T>();
}

void CanvasAnimation::addOrRemoveSlideAnimation() { addOrRemove<SlideAnimation>(); }
void CanvasAnimation::addOrRemoveBounceAnimation() { addOrRemove<BounceAnimation>(); }
void CanvasAnimation::addOrRemoveSwingAnimation() { addOrRemove<SwingAnimation>(); }
void CanvasAnimation::addOrRemoveMoveAnimation() { addOrRemove<MoveAnimation>(); }
void CanvasAnimation::addOrRemoveFadeAnimation() { addOrRemove<FadeAnimation>(); }
void CanvasAnimation::addOrRemoveFlipAnimaion() { addOrRemove<FlipAnimation>(); }

}  // namespace pagepop::app

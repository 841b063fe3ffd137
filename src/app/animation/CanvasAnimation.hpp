#pragma once
#include <functional>

#include "app/animation/BounceAnimation.hpp"
#include "app/animation/FadeAnimation.hpp"
#include "app/animation/FlipAnimation.hpp"
#include "app/animation/MoveAnimation.hpp"
#include "app/animation/SlideAnimation.hpp"
#include "app/animation/SwingAnimation.hpp"
#include "app/animation/UiElement.hpp"
#include "engine/core/Component.hpp"
#include "engine/core/Handle.hpp"
#include "engine/math/Vec2.hpp"

namespace pagepop::app {

// The controller of an animated UI element. On creation it finds the animation components
// on its object and records the element's rest position, scale and rotation in them; it
// offers one operation per animation, manages the element's opacity (transparent when
// enabled, opaque when an animation starts or after one second), can force a stop some
// time after an animation starts, and queues operations behind another element's
// animation. Adding it also adds a RectTransform and a UiGroup to an object lacking them.
//
// An operation whose animation component is missing throws std::logic_error naming the
// object before changing anything. Each queued form (`playAfter` last) runs as a routine
// on this controller: its opacity step at once, then it waits for `playAfter` to start
// playing and then to finish, and performs the immediate operation.
class CanvasAnimation : public engine::Component {
public:
    CanvasAnimation();

    // When > 0, slides, bounces and flips schedule stopAnimation this many seconds after
    // they start; such a stop is never cancelled.
    float forceStopAnimationAfterSecond = 0.0f;
    // Enabling does not make the element transparent.
    bool disableTransparent = false;
    // Enabling does not schedule the return to full opacity.
    bool keepTransparent = false;

    // The components found on creation (none where absent, or once destroyed).
    [[nodiscard]] SlideAnimation* slideAnimation() const { return slideAnimation_.get(); }
    [[nodiscard]] BounceAnimation* bounceAnimation() const { return bounceAnimation_.get(); }
    [[nodiscard]] SwingAnimation* swingAnimation() const { return swingAnimation_.get(); }
    [[nodiscard]] MoveAnimation* moveAnimation() const { return moveAnimation_.get(); }
    [[nodiscard]] FadeAnimation* fadeAnimation() const { return fadeAnimation_.get(); }
    [[nodiscard]] FlipAnimation* flipAnimation() const { return flipAnimation_.get(); }

    // Immediate operations.
    void slideIn(Posisi posisi);
    void slideOut(Posisi posisi);
    void bounceIn(bool membesar, bool isBouncing);
    void bounceOut(bool membesar, bool isBouncing);
    void swing(SwingDirection direction);
    // By the move component's configured offset.
    void moveToSet();
    void moveToSet(engine::Vec2 distance);
    void moveToDefault();
    // Starts a pulse; leaves the opacity alone.
    void autoFade();
    void flip(FlipDirection direction, bool flip360);

    // Queued operations: start once `playAfter` has played an animation to its end.
    void slideIn(Posisi posisi, CanvasAnimation* playAfter);
    void slideOut(Posisi posisi, CanvasAnimation* playAfter);
    void bounceIn(bool membesar, bool isBouncing, CanvasAnimation* playAfter);
    void bounceOut(bool membesar, bool isBouncing, CanvasAnimation* playAfter);
    void swing(SwingDirection direction, CanvasAnimation* playAfter);
    void moveToSet(CanvasAnimation* playAfter);
    // A `distance` of (0, 0) moves by the configured offset, as moveToSet(playAfter) does.
    void moveToSet(engine::Vec2 distance, CanvasAnimation* playAfter);
    void moveToDefault(CanvasAnimation* playAfter);
    void autoFade(CanvasAnimation* playAfter);
    void flip(FlipDirection direction, bool flip360, CanvasAnimation* playAfter);

    [[nodiscard]] FlipPhase getFlipPhase() const;
    // A slide, bounce, move or flip of the element is playing (swings and fades do not count).
    [[nodiscard]] bool isPlaying() const;
    // Set by a queued request, cleared when a queued operation starts its animation; a
    // dropped one leaves it set.
    [[nodiscard]] bool isQueueing() const { return queueing_; }
    // Drops the waiting queued operations and stops the slide, bounce, swing, fade and
    // flip (not the move).
    void stopAnimation();
    // Makes the element fully opaque.
    void alphaToMax();
    // Schedules the forced stop when one is configured.
    void forceStopAnimation();

    // Destroys the animation components and then this controller ("Complete Remove").
    void remove();
    // Set-up commands: add the component when the object has none, else destroy it. The
    // references found on creation are not updated.
    void addOrRemoveSlideAnimation();
    void addOrRemoveBounceAnimation();
    void addOrRemoveSwingAnimation();
    void addOrRemoveMoveAnimation();
    void addOrRemoveFadeAnimation();
    void addOrRemoveFlipAnimaion();

    // True once the creation has recorded the rest state.
    [[nodiscard]] bool hasRecordedRestState() const { return restRecorded_; }
    // Records the rest position and scale in a swing added after this controller's
    // creation (which therefore did not find it), as the creation would have.
    void recordRestState(SwingAnimation& swing) const;

protected:
    void onCreate() override;
    void onEnable() override;

private:
    // How a queued operation treats the opacity while it waits.
    enum class WhileQueued { StayTransparent, Opaque };

    template <class T>
    [[nodiscard]] T& require(const engine::Handle<T>& ref, const char* operation) const;
    void queue(CanvasAnimation* playAfter, WhileQueued opacity, std::function<void()> perform);
    engine::Routine queueRoutine(engine::Handle<CanvasAnimation> playAfter, WhileQueued opacity, std::function<void()> perform);
    template <class T>
    void addOrRemove();

    engine::Handle<SlideAnimation> slideAnimation_;
    engine::Handle<BounceAnimation> bounceAnimation_;
    engine::Handle<SwingAnimation> swingAnimation_;
    engine::Handle<MoveAnimation> moveAnimation_;
    engine::Handle<FadeAnimation> fadeAnimation_;
    engine::Handle<FlipAnimation> flipAnimation_;
    bool queueing_ = false;
    bool restRecorded_ = false;
    Sibling<engine::RectTransform> rect_;
    Sibling<engine::UiGroup> group_;
};

}  // namespace pagepop::app

#pragma once
#include <cstdint>

#include "app/animation/UiElement.hpp"
#include "engine/core/Component.hpp"
#include "engine/math/Vec2.hpp"

namespace pagepop::app {

// The side a slide-in comes from or a slide-out goes to.
enum class Posisi : std::int32_t {
    ATAS = 0,         // top
    BAWAH = 1,        // bottom
    KIRI = 2,         // left
    KANAN = 3,        // right
    ATAS_KANAN = 4,   // top right
    ATAS_KIRI = 5,    // top left
    BAWAH_KANAN = 6,  // bottom right
    BAWAH_KIRI = 7,   // bottom left
};

// Slides a UI element onto the screen from beyond a side or corner to its resting place,
// or off the screen toward one (then deactivates it). With `bounciness` the slide-in
// overshoots the resting place and the slide-out first winds up the other way.
// The element's CanvasAnimation records the resting place on creation.
class SlideAnimation : public engine::Component {
public:
    // Rate: speed x 100 units of anchored position per second.
    float speed = 5.0f;
    // Overshoot / wind-up distance in units of anchored position; 0 turns that phase off.
    float bounciness = 0.0f;

    void setDefaultPosition(engine::Vec2 defaultPos) { defaultPosition_ = defaultPos; }
    // The resting anchored position.
    [[nodiscard]] engine::Vec2 defaultPosition() const { return defaultPosition_; }

    // Places the element beyond `posisi` and slides it to its resting place.
    void slideIn(Posisi posisi);
    // Slides the element from where it is to beyond `posisi`, then deactivates it. On an
    // element that is not active and enabled nothing moves and isPlaying() reads true
    // until the component is next enabled.
    void slideOut(Posisi posisi);
    [[nodiscard]] bool isPlaying() const { return playing_; }
    // Ends the running slide and puts the element at its resting place.
    void stopAnimation();

protected:
    void onEnable() override { playing_ = false; }
    void onDisable() override { playing_ = false; }

private:
    // One frame of a phase: true once within 0.1 of `target`, else one step toward it.
    bool advance(engine::Vec2 target);
    engine::Routine slideInRoutine(engine::Vec2 bouncePos);
    engine::Routine slideOutRoutine(engine::Vec2 newPos, engine::Vec2 bouncePos);

    engine::Vec2 defaultPosition_;
    bool playing_ = false;
    Sibling<engine::RectTransform> rect_;
};

}  // namespace pagepop::app

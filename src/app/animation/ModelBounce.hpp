#pragma once
#include "engine/core/Component.hpp"
#include "engine/math/Vec3.hpp"

namespace pagepop::app {

// Grows a 3D object in whenever it becomes active: from nothing past its normal size and
// back, with the motion law of BounceAnimation (a step of at most rate x delta time toward
// the target, the final phase at twice the rate), on the whole scale so the object keeps its
// proportions and depth. The normal scale is the one the object has when first enabled.
class ModelBounce : public engine::Component {
public:
    // Share of the normal size per second of the growing phase; the settling phase runs at twice this.
    float speed = 3.0f;
    // How far past its normal size the object grows before settling (1: no overshoot).
    float overshoot = 1.2f;
    // Seconds between becoming active and starting to grow (the object stays at nothing meanwhile).
    float delay = 0.0f;

    [[nodiscard]] bool isPlaying() const { return playing_; }
    // The share of the normal size the object has now.
    [[nodiscard]] float share() const { return share_; }
    [[nodiscard]] engine::Vec3 restScale() const { return rest_; }

protected:
    void onEnable() override;
    void onDisable() override;

private:
    engine::Routine grow();
    // One frame of a phase: true once within 0.0001 of `target`, else one step toward it.
    bool advance(float target, float rate);
    void apply();

    engine::Vec3 rest_{1, 1, 1};
    bool haveRest_ = false;
    bool playing_ = false;
    float share_ = 1.0f;
};

}  // namespace pagepop::app

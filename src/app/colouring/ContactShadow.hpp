#pragma once
#include <memory>

#include "engine/core/Component.hpp"
#include "engine/core/Handle.hpp"
#include "engine/math/Bounds.hpp"
#include "engine/render/Mesh.hpp"
#include "engine/render/Texture.hpp"

namespace pagepop::app {

// A soft dark patch on the ground under its object's meshes, so a model stands on the page
// rather than floating over it. Made once, as a child "ContactShadow" of the object: a flat
// see-through quad at the foot of the meshes' box, `spread` times the box's footprint, darkest
// (`opacity`) in the middle and fading to nothing at its rim. The quad keeps its own texture
// through the colouring (DontColorThis). It follows its object: hidden with it, scaled with it.
class ContactShadow : public engine::Component {
public:
    ContactShadow() = default;
    ContactShadow(float opacity, float spread) : opacity(opacity), spread(spread) {}

    // Read when the shadow is made (on creation): give them to the constructor.
    float opacity = 0.45f;
    float spread = 1.3f;
    // Above the meshes' lowest point, metres: enough to stay above the ground it lies on.
    float lift = 0.0004f;

    // The box around the object's meshes (and its descendants'), in the object's local space
    // (its own transform left out, so a node scaled to nothing still has its box).
    [[nodiscard]] static engine::Bounds localBounds(const engine::SceneObject& object);
    // The fall-off picture: `size` x `size` RGBA, black, alpha `opacity` in the middle to 0 at the rim.
    [[nodiscard]] static std::shared_ptr<engine::Texture> blob(int size, float opacity);

    [[nodiscard]] engine::SceneObject* shadow() const { return shadow_.get(); }

protected:
    void onCreate() override;

private:
    engine::ObjectHandle shadow_;
};

}  // namespace pagepop::app

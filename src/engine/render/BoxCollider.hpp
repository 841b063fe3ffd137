#pragma once
#include "engine/math/Bounds.hpp"
#include "engine/render/Collider.hpp"

namespace pagepop::engine {

// An axis-aligned box in the object's local space. Made on an object with a mesh, it fits
// the mesh's bounds; else it is a unit cube around the origin. Hit from outside only: a ray
// that starts inside the box does not hit it.
class BoxCollider : public Collider {
public:
    BoxCollider();
    explicit BoxCollider(Bounds localBox) : box_(localBox) {}

    [[nodiscard]] const Bounds& box() const { return box_; }
    void setBox(Bounds localBox) { box_ = localBox; }
    [[nodiscard]] Vec3 center() const { return box_.center; }
    [[nodiscard]] Vec3 size() const { return box_.size; }

protected:
    [[nodiscard]] std::optional<LocalHit> raycastLocal(const Ray& localRay, float maxT) const override;

private:
    Bounds box_{Vec3::zero(), Vec3::one()};
};

}  // namespace pagepop::engine

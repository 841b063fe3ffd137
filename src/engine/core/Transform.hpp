#pragma once
#include "engine/math/Mat4.hpp"
#include "engine/math/Quat.hpp"
#include "engine/math/Vec3.hpp"

namespace pagepop::engine {

enum class Space { Self, World };

// Position, rotation and scale of a scene object, relative to its parent. World values are
// worked out from the parents on each call. Euler angles are degrees applied about z, then
// x, then y, and read back each in [0, 360).
class Transform {
public:
    [[nodiscard]] Vec3 localPosition() const { return localPosition_; }
    void setLocalPosition(Vec3 p) { localPosition_ = p; }
    [[nodiscard]] Quat localRotation() const { return localRotation_; }
    void setLocalRotation(Quat r) { localRotation_ = r.normalized(); }
    [[nodiscard]] Vec3 localEulerAngles() const { return localRotation_.toEuler(); }
    void setLocalEulerAngles(Vec3 degrees) { localRotation_ = Quat::fromEuler(degrees); }
    [[nodiscard]] Vec3 localScale() const { return localScale_; }
    void setLocalScale(Vec3 s) { localScale_ = s; }

    [[nodiscard]] Vec3 position() const;
    void setPosition(Vec3 world);
    [[nodiscard]] Quat rotation() const;
    void setRotation(Quat world);
    [[nodiscard]] Vec3 eulerAngles() const { return rotation().toEuler(); }
    void setEulerAngles(Vec3 degrees) { setRotation(Quat::fromEuler(degrees)); }
    // The world scale as far as a scale vector can say it (exact without rotated, scaled parents).
    [[nodiscard]] Vec3 lossyScale() const;

    [[nodiscard]] Mat4 localMatrix() const { return Mat4::trs(localPosition_, localRotation_, localScale_); }
    [[nodiscard]] Mat4 localToWorldMatrix() const;
    [[nodiscard]] Mat4 worldToLocalMatrix() const { return localToWorldMatrix().inverse(); }

    // Local point to world point (position, rotation and scale).
    [[nodiscard]] Vec3 transformPoint(Vec3 local) const { return localToWorldMatrix().transformPoint(local); }
    // Local direction to world direction: rotation only, length kept.
    [[nodiscard]] Vec3 transformDirection(Vec3 local) const { return rotation().rotate(local); }
    // Local vector to world vector: rotation and scale, no position.
    [[nodiscard]] Vec3 transformVector(Vec3 local) const { return localToWorldMatrix().transformDirection(local); }
    [[nodiscard]] Vec3 inverseTransformPoint(Vec3 world) const { return worldToLocalMatrix().transformPoint(world); }
    [[nodiscard]] Vec3 inverseTransformDirection(Vec3 world) const { return rotation().inverse().rotate(world); }

    [[nodiscard]] Vec3 right() const { return transformDirection(Vec3::right()); }
    [[nodiscard]] Vec3 up() const { return transformDirection(Vec3::up()); }
    [[nodiscard]] Vec3 forward() const { return transformDirection(Vec3::forward()); }

    void translate(Vec3 offset, Space relativeTo = Space::Self);
    // Turns by Euler angles (degrees, z then x then y) about the own or the world axes.
    void rotate(Vec3 eulerDegrees, Space relativeTo = Space::Self);
    void rotate(Vec3 axis, float degrees, Space relativeTo = Space::Self);

    [[nodiscard]] const Transform* parent() const { return parent_; }

private:
    friend class SceneObject;
    Vec3 localPosition_;
    Quat localRotation_;
    Vec3 localScale_ = Vec3::one();
    const Transform* parent_ = nullptr;  // kept in step with the owning object's parent
};

}  // namespace pagepop::engine

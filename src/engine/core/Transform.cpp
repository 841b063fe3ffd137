/*
 * Works out world values by going up the parent chain, and turns world settings back into the
 * local values that are stored. A moved parent therefore shows in the next read with nothing to
 * refresh.
 */
#include "engine/core/Transform.hpp"

namespace pagepop::engine {

Mat4 Transform::localToWorldMatrix() const {
    const Mat4 local = localMatrix();
    // The parent stands on the left: a point goes through the local matrix first, then outwards
    // through the ancestors.
    return parent_ ? parent_->localToWorldMatrix() * local : local;
}

Vec3 Transform::position() const {
    return parent_ ? parent_->localToWorldMatrix().transformPoint(localPosition_) : localPosition_;
}

void Transform::setPosition(Vec3 world) {
    localPosition_ = parent_ ? parent_->worldToLocalMatrix().transformPoint(world) : world;
}

Quat Transform::rotation() const {
    return parent_ ? (parent_->rotation() * localRotation_).normalized() : localRotation_;
}

void Transform::setRotation(Quat world) {
    // Solves parent * local = world for local, so the parent's inverse goes on the left.
    localRotation_ = parent_ ? (parent_->rotation().inverse() * world).normalized() : world.normalized();
}

Vec3 Transform::lossyScale() const {
    if (!parent_) return localScale_;
    // Undo the world rotation and read the diagonal of what is left.
    const Mat4 m = localToWorldMatrix();
    // With scale (2, 1, 1) and a quarter turn, the matrix sends right to a vector of length 2
    // along the turned axis; undoing the turn gives (2, 0, 0), whose x is the scale.
    const Quat undo = rotation().inverse();
    return {undo.rotate(m.transformDirection(Vec3::right())).x, undo.rotate(m.transformDirection(Vec3::up())).y,
            undo.rotate(m.transformDirection(Vec3::forward())).z};
}

void Transform::translate(Vec3 offset, Space relativeTo) {
    // An own-axes offset is rotated but not scaled, so the object moves by the offset's full
    // length in world units.
    setPosition(position() + (relativeTo == Space::Self ? transformDirection(offset) : offset));
}

void Transform::rotate(Vec3 eulerDegrees, Space relativeTo) {
    const Quat turn = Quat::fromEuler(eulerDegrees);
    // Multiplying on the right turns about the object's own axes, on the left about the world's.
    if (relativeTo == Space::Self)
        localRotation_ = (localRotation_ * turn).normalized();
    else
        setRotation(turn * rotation());
}

void Transform::rotate(Vec3 axis, float degrees, Space relativeTo) {
    const Quat turn = Quat::angleAxis(degrees, axis);
    if (relativeTo == Space::Self)
        localRotation_ = (localRotation_ * turn).normalized();
    else
        setRotation(turn * rotation());
}

}  // namespace pagepop::engine

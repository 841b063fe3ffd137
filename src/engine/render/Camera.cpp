/*
 * Turns a camera's settings and its object's pose into view and projection matrices, and maps
 * points between world and screen with them. The setters that can throw check before storing, so a
 * refused value leaves the old one in place. Matrices are computed on each call from the current
 * state, so nothing needs refreshing after a change.
 */
#include "engine/render/Camera.hpp"

#include <stdexcept>
#include <string>

#include "engine/core/Engine.hpp"
#include "engine/core/SceneObject.hpp"
#include "engine/render/Screen.hpp"

namespace pagepop::engine {

Camera* Camera::main() {
    Engine* engine = Engine::currentOrNull();
    return engine ? main(*engine) : nullptr;
}

Camera* Camera::main(Engine& engine) {
    // The scan runs on every call. A camera already marked for destruction is passed over even if
    // it still counts as enabled.
    for (Camera* camera : engine.findObjectsOfType<Camera>())
        if (camera->isActiveAndEnabled() && !camera->destroying()) return camera;
    return nullptr;
}

void Camera::setFieldOfView(float degrees) {
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!(degrees > 0.0f && degrees < 180.0f))
        throw std::invalid_argument("camera field of view must lie in (0, 180) degrees, got " + std::to_string(degrees));
    fieldOfView_ = degrees;
}

void Camera::setClipPlanes(float near, float far) {
    if (!(near > 0.0f) || !(far > near))
        throw std::invalid_argument("camera clip planes need 0 < near < far, got " + std::to_string(near) + ", " +
                                    std::to_string(far));
    near_ = near;
    far_ = far;
}

void Camera::setIntrinsics(const Projection::Intrinsics& k) {
    if (!(k.fx > 0.0f) || !(k.fy > 0.0f) || k.width <= 0 || k.height <= 0)
        throw std::invalid_argument("camera intrinsics need positive focal lengths and picture size");
    intrinsics_ = k;
}

void Camera::setProjectionMirror(bool horizontal, bool vertical) {
    mirrorH_ = horizontal;
    mirrorV_ = vertical;
}

void Camera::setBackgroundMirror(bool horizontal, bool vertical) {
    bgMirrorH_ = horizontal;
    bgMirrorV_ = vertical;
}

void Camera::setMirror(bool horizontal, bool vertical) {
    setProjectionMirror(horizontal, vertical);
    setBackgroundMirror(horizontal, vertical);
}

Mat4 Camera::projectionMatrix() const {
    return projectionMatrix({static_cast<float>(Screen::width()), static_cast<float>(Screen::height())});
}

Mat4 Camera::projectionMatrix(Vec2 screenSize) const {
    // Intrinsics bring their own picture size, so in this step the screen's aspect ratio matters
    // only for the field of view. The clip planes apply to both.
    const Mat4 base = intrinsics_ ? Projection::fromIntrinsics(*intrinsics_, near_, far_)
                                  : Projection::fromVerticalFov(fieldOfView_, screenSize.x / screenSize.y, near_, far_);
    const Mat4 shown = (mirrorH_ || mirrorV_) ? Projection::mirrored(base, mirrorH_, mirrorV_) : base;
    return Projection::turned(shown, turn_, screenSize);
}

Mat4 Camera::viewMatrix() const { return Projection::viewMatrix(transform().position(), transform().rotation()); }

Vec3 Camera::worldToScreenPoint(Vec3 world) const {
    const Vec2 screen{static_cast<float>(Screen::width()), static_cast<float>(Screen::height())};
    return Projection::worldToScreen(viewMatrix(), projectionMatrix(screen), screen, world);
}

Ray Camera::screenPointToRay(Vec2 screenPoint) const {
    // Uses the same matrices and screen size as worldToScreenPoint(), which keeps the two mappings
    // matched.
    const Vec2 screen{static_cast<float>(Screen::width()), static_cast<float>(Screen::height())};
    return Projection::screenPointToRay(viewMatrix(), projectionMatrix(screen), screen, screenPoint);
}

}  // namespace pagepop::engine

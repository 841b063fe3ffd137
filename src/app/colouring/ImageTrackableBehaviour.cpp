/*
 * Turns each tracking notification into scene state: a success enables the content and places the
 * object, a failure disables the content. `isFound` filters repeats, so listeners hear only the
 * changes, while the enabled flags, and on success the pose, are written on every call.
 */
#include "app/colouring/ImageTrackableBehaviour.hpp"

#include "engine/core/SceneObject.hpp"
#include "engine/math/Quat.hpp"
#include "engine/render/Collider.hpp"
#include "engine/render/MeshRenderer.hpp"

namespace pagepop::app {

using namespace pagepop::engine;

void ImageTrackableBehaviour::setContentEnabled(bool on) {
    // Inactive descendants too: their renderers are ready when their objects are activated.
    const auto renderers = getComponentsInChildren<MeshRenderer>(true);
    const auto colliders = getComponentsInChildren<Collider>(true);
    for (MeshRenderer* r : renderers) r->setEnabled(on);
    for (Collider* c : colliders) c->setEnabled(on);
}

void ImageTrackableBehaviour::OnTrackSuccess(const std::string& /*id*/, const std::string& /*name*/,
                                             const Mat4& poseMatrix) {
    setContentEnabled(true);
    transform().setPosition({poseMatrix.element(0, 3), poseMatrix.element(1, 3), poseMatrix.element(2, 3)});
    const Vec3 forward{poseMatrix.element(0, 2), poseMatrix.element(1, 2), poseMatrix.element(2, 2)};
    const Vec3 up{poseMatrix.element(0, 1), poseMatrix.element(1, 1), poseMatrix.element(2, 1)};
    transform().setRotation(Quat::lookRotation(forward, up));
    // The content and the pose are already set here, so a found listener sees the page where it
    // was tracked.
    if (!isFound) {
        isFound = true;
        OnTrackableFoundEvent.raise(*this);
    }
}

void ImageTrackableBehaviour::OnTrackFail() {
    setContentEnabled(false);
    // A failure before the first success still disables the content but raises nothing, since
    // `isFound` starts false.
    if (isFound) {
        isFound = false;
        OnTrackableLostEvent.raise(*this);
    }
}

}  // namespace pagepop::app

#pragma once
#include <functional>
#include <string>

#include "engine/core/Event.hpp"
#include "engine/math/Mat4.hpp"
#include "platform/camera/ImageTargetBehaviour.hpp"

namespace pagepop::app {

// A printed page in the scene. The tracking driver tells it every frame whether the page
// was tracked and where; it moves its object onto the pose, shows or hides the content
// below it (renderers and colliders, by their enabled flags) and keeps `isFound`, with an
// event on each change of the flag. The flag changes before its event is raised.
class ImageTrackableBehaviour : public platform::ImageTargetBehaviour {
public:
    // Callback of the found and lost events; `trackable` is the component that raised it.
    using TrackableEvent = std::function<void(ImageTrackableBehaviour& trackable)>;

    // True from a success notification until the next failure notification.
    bool isFound = false;
    // Raised when `isFound` turns true, then false.
    engine::Event<ImageTrackableBehaviour&> OnTrackableFoundEvent;
    engine::Event<ImageTrackableBehaviour&> OnTrackableLostEvent;

    // The page was not in the latest tracking update: disables the content below.
    void OnTrackFail() override;
    // The page was tracked: enables the content below and moves this object onto the pose
    // (position from the fourth column, rotation looking along the third column with the
    // second as up; scale kept). `id` and `name` are not used.
    void OnTrackSuccess(const std::string& id, const std::string& name, const engine::Mat4& poseMatrix) override;

private:
    void setContentEnabled(bool on);
};

}  // namespace pagepop::app

#pragma once
#include <string>

#include "engine/core/Component.hpp"
#include "engine/math/Mat4.hpp"

namespace pagepop::platform {

// The tracking layer's base for a page in the scene: what the tracker needs to know about
// the target (its print master, printed width, id and name). The tracking driver calls,
// every frame, OnTrackFail() on every registered target and then OnTrackSuccess() on each
// tracked one, on the main thread, before the app's per-frame calls. Derived components
// add what the app does with the notifications.
class ImageTargetBehaviour : public engine::Component {
public:
    // Set by the scene before the first frame; registration with the driver happens then.
    std::string targetName;         // the page's name
    std::string printMasterPath;    // PNG of the page as printed
    double printedWidthMm = 0.0;    // printed width of the page

    // The id the driver gave the target (-1 until registered).
    [[nodiscard]] int targetId() const { return targetId_; }

    // `poseMatrix`: the page in the world, rotation in the upper-left 3x3 and translation in
    // the fourth column; the page lies in its local x-z plane, top edge toward +z.
    virtual void OnTrackSuccess(const std::string& id, const std::string& name, const engine::Mat4& poseMatrix) = 0;
    virtual void OnTrackFail() = 0;

protected:
    void onStart() override;
    void onDestroy() override;

private:
    friend class TrackingDriver;
    int targetId_ = -1;
};

}  // namespace pagepop::platform

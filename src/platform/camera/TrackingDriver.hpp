#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Component.hpp"
#include "engine/core/Handle.hpp"
#include "engine/math/Mat4.hpp"
#include "platform/tracker/CameraIntrinsics.hpp"
#include "platform/tracker/TargetObservation.hpp"

namespace pagepop::platform {

class ImageTargetBehaviour;
class ImageTargetDatabase;
class PlanarTracker;

// The AR session's per-frame step: one instance, on an object kept across scene loads, at
// the Sensors frame phase so it runs before the app's per-frame calls. Every frame it
//   1 advances the camera device (next picture, zoom, background and projection of the
//     main camera),
//   2 runs the tracker on a new picture (detection inside the step by default; on a worker
//     thread when "tracking.detectionOnWorker" is on, and its results are taken up here),
//   3 calls OnTrackFail() on every registered, enabled target, then
//     OnTrackSuccess(id, name, pose) on each of them that is tracked, with the page's pose
//     in the world (the tracker's page-in-camera pose moved by the main camera's transform).
// A picture that stays (a source at its end) is tracked again, so a detection still running
// on the worker is taken up; while the camera is stopped nothing is tracked. Targets
// register themselves before their first frame; their features are cached under the app's
// data folder ("cache/image-targets").
class TrackingDriver : public engine::Component {
public:
    // The instance: found in the loaded scenes, else made on a new object "AR Tracking".
    [[nodiscard]] static TrackingDriver& instance();
    // The instance if there is one.
    [[nodiscard]] static TrackingDriver* existing();

    // Builds the target from its print master and printed width. False, with a log line,
    // when it cannot be used (no master, unreadable master, no width); the target then
    // keeps id -1 and gets no notifications. Registering again does nothing.
    bool registerTarget(ImageTargetBehaviour& target);
    void unregisterTarget(ImageTargetBehaviour& target);
    [[nodiscard]] bool isRegistered(const ImageTargetBehaviour& target) const;
    [[nodiscard]] std::size_t targetCount() const;

    // The latest tracking results, in picture pixels of the camera's unzoomed picture.
    [[nodiscard]] const std::vector<TargetObservation>& observations() const { return observations_; }
    // The page-in-camera pose of a tracked target converted to the world, as notified.
    [[nodiscard]] engine::Mat4 worldPose(const TargetObservation& observation) const;
    // The folder the target features are cached in.
    [[nodiscard]] static std::filesystem::path cacheFolder();
    // Whether the latest registration read its features from the cache.
    [[nodiscard]] bool lastRegistrationFromCache() const { return lastFromCache_; }

    TrackingDriver();
    ~TrackingDriver() override;

protected:
    void onCreate() override;
    void onStart() override;
    void onUpdate() override;
    void onDestroy() override;

private:
    struct Entry {
        engine::Handle<ImageTargetBehaviour> target;
        int id = -1;       // given by the driver, kept for the registration's lifetime
        int index = -1;    // in the database
        std::string name;
        std::filesystem::path master;
        double widthMm = 0;
    };

    void rebuildDatabase();
    void track();
    void notify();

    std::vector<Entry> entries_;
    std::unique_ptr<ImageTargetDatabase> db_;
    std::unique_ptr<PlanarTracker> tracker_;
    CameraIntrinsics trackerK_;
    bool rebuild_ = false;
    bool claimed_ = false;
    bool lastFromCache_ = false;
    int nextId_ = 0;
    std::uint64_t seenStarts_ = 0;
    std::vector<TargetObservation> observations_;
};

}  // namespace pagepop::platform

#pragma once
#include "platform/tracker/CameraIntrinsics.hpp"
#include "platform/tracker/ImageTargetDatabase.hpp"
#include "platform/tracker/TargetObservation.hpp"

#include <opencv2/core.hpp>

#include <memory>
#include <vector>

namespace pagepop::platform {

// Finds and follows the database's pages in a stream of frames.
//
// Targets not being tracked are detected (ORB on the brightest channel, ratio-tested matches,
// RANSAC homography), then refined and verified against the print master by patch correlation.
// Tracked targets are predicted by optical flow from the previous frame and refined the same
// way; a target whose patches no longer agree is dropped and searched for again.
// Not thread-safe: call from one thread. The database must outlive the tracker.
class PlanarTracker {
public:
    struct Options {
        // Run detection on a worker thread; its results are taken up by later process() calls
        // on the caller's thread. Off: detection runs inside process() (deterministic).
        bool detectionOnWorker = false;
    };

    // Time spent in the latest process() call.
    struct FrameStats {
        double totalMs = 0;
        double prepareMs = 0;    // brightest channel, half size, flow pyramid
        double followMs = 0;     // flow and refinement of the tracked targets
        double detectionMs = 0;  // detection inside the call (0 with the worker)
        bool detectionRan = false;
        int tracked = 0;
    };

    PlanarTracker(const ImageTargetDatabase& db, const CameraIntrinsics& intrinsics);
    PlanarTracker(const ImageTargetDatabase& db, const CameraIntrinsics& intrinsics, Options options);
    ~PlanarTracker();
    PlanarTracker(const PlanarTracker&) = delete;
    PlanarTracker& operator=(const PlanarTracker&) = delete;

    // Tracks the targets in `frameBgr` (CV_8UC3). Frames of another size than the intrinsics
    // use the intrinsics scaled to them (same aspect assumed). Motion is measured per frame;
    // `timestamp` is not needed for it.
    [[nodiscard]] std::vector<TargetObservation> process(const cv::Mat& frameBgr, double timestamp);

    // Forgets every track (after a jump in the stream, a camera switch).
    void reset();
    void setIntrinsics(const CameraIntrinsics& intrinsics);
    [[nodiscard]] const CameraIntrinsics& intrinsics() const;
    [[nodiscard]] const FrameStats& lastStats() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pagepop::platform

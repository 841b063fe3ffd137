#pragma once
#include "content/SequenceGenerator.hpp"

#include <opencv2/core.hpp>

#include <array>
#include <optional>
#include <vector>

namespace pagepop::platform {

// Scores tracked corners against generated ground truth, frame by frame.
class TrackingScore {
public:
    // Root mean square of the four corner distances.
    [[nodiscard]] static double cornerRms(const std::array<cv::Point2d, 4>& a, const std::array<cv::Point2d, 4>& b);
    // A frame counts as "in view" when at least half of the page lies in the picture and at most
    // a third of that is under the hand; such frames must be tracked.
    [[nodiscard]] static bool inView(const PageTruth& t) { return t.visibleShare >= 0.5 && t.occludedShare <= 0.34; }
    // Any report while none of the page is in the picture is a false positive.
    [[nodiscard]] static bool absent(const PageTruth& t) { return t.visibleShare <= 0.0; }

    // Adds one frame: `tracked` is nullopt when the tracker reported nothing.
    void add(const PageTruth& truth, const std::optional<std::array<cv::Point2d, 4>>& tracked);

    [[nodiscard]] int frames() const { return frames_; }
    [[nodiscard]] int inViewFrames() const { return inView_; }
    [[nodiscard]] int trackedFrames() const { return tracked_; }
    [[nodiscard]] int falsePositives() const { return falsePositives_; }
    // Reports with a corner error over 20 px while the page is in the picture.
    [[nodiscard]] int wrongReports() const { return wrong_; }
    // Median corner error over the in-view frames that were tracked (NaN if none).
    [[nodiscard]] double medianError() const;
    // Share of in-view frames tracked within `px`.
    [[nodiscard]] double shareWithin(double px) const;

private:
    int frames_ = 0, inView_ = 0, tracked_ = 0, falsePositives_ = 0, wrong_ = 0;
    std::vector<double> errors_;  // per tracked in-view frame
    std::vector<double> inViewErrors_;  // per in-view frame, infinity when not tracked
};

}  // namespace pagepop::platform

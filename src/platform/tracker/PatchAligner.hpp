#pragma once
#include "platform/tracker/ImageTarget.hpp"

#include <opencv2/core.hpp>

#include <vector>

namespace pagepop::platform {

// Sub-pixel alignment of a picture to a print master: small patches of the master around
// well-textured points are warped by the current homography and found again in the picture's
// brightest channel by zero-mean normalised cross-correlation, which shrugs off the tint of crayon fills;
// a robust homography fit over the matches gives the refined homography.
class PatchAligner {
public:
    struct Options {
        int patch = 13;         // patch side, picture px
        double minNcc = 0.72;   // a match counts from this correlation on
        int maxPoints = 90;     // patches per pass
    };

    struct Result {
        bool ok = false;
        cv::Matx33d H;                         // master px -> picture px
        int attempted = 0;                     // patches in the picture
        int good = 0;                          // matched patches (inliers of the final fit)
        std::vector<cv::Point2f> picturePoints;  // inlier positions in the picture
        double meanScore = 0;                    // mean best correlation over the compared patches of the last pass
        double support = 0;                      // share of the page inside the hull of the inliers
    };

    PatchAligner() : PatchAligner(Options{}) {}
    explicit PatchAligner(Options o) : o_(o) {}

    // Refines `H` in passes with search radii `radii` (picture px), coarse to fine. `grey` is
    // the picture's brightest channel (CV_8UC1).
    // `blur` is the streak a point of the page drew on the picture during the exposure (picture
    // px); the master patches are smeared the same way so that blurred pictures still match.
    // `maxPoints` > 0 overrides the option (a quick probe).
    [[nodiscard]] Result align(const cv::Mat& grey, const ImageTarget& target, const cv::Matx33d& H,
                               const std::vector<int>& radii, cv::Point2d blur = {}, int maxPoints = 0) const;

private:
    Options o_;
};

}  // namespace pagepop::platform

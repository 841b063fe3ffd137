#pragma once
#include "platform/tracker/HammingMatcher.hpp"
#include "platform/tracker/ImageTargetDatabase.hpp"

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

#include <array>
#include <optional>
#include <vector>

namespace pagepop::platform {

// Finds targets in a whole picture: ORB features on the brightest channel, nearest-neighbour
// matching with a ratio test, and a RANSAC homography per target. It looks in the half-size
// picture first (cheap, and motion blur halves there), then in the full picture for targets
// still missing (far pages). Its candidates are rough and unverified; the tracker refines
// and checks them against the print master.
class TargetDetector {
public:
    struct Candidate {
        int id = 0;
        cv::Matx33d H;  // master px -> picture px (full size)
        int inliers = 0;
        bool fromHalfSize = false;  // found in the half-size picture
        // A similarity fitted to too few matches for a homography (a part of a page, a smeared
        // one): right near the matches, further off elsewhere, so it needs a wider check.
        bool rough = false;
    };

    // A similarity (master px -> picture px) through `src` -> `dst` that at least `minInliers`
    // of the pairs agree on within `px`; none when fewer do or the page it puts there is implausible.
    [[nodiscard]] static std::optional<cv::Matx33d> similarityFit(const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst,
                                                                  const std::array<cv::Point2d, 4>& masterCorners, double px, int minInliers,
                                                                  std::vector<uchar>* inliers = nullptr);

    // Ratio-tested matches of one target from the front features of the half-size pass.
    struct Matches {
        std::vector<cv::Point2f> master, picture;  // master px; picture px at full size
    };

    explicit TargetDetector(const ImageTargetDatabase& db);

    // `grey` is the picture's brightest channel, `half` the same at half size (made from
    // `grey` when empty); `wanted[id]` says which targets to look for.
    [[nodiscard]] std::vector<Candidate> detect(const cv::Mat& grey, const std::vector<bool>& wanted, const cv::Mat& half = {});
    // The same, with a rough idea where some targets are (`priors[id]`, master px -> picture px,
    // full size): for those, a picture feature is matched only to master features that land
    // near it, which finds far more matches on a part of a page or a smeared one.
    [[nodiscard]] std::vector<Candidate> detect(const cv::Mat& grey, const std::vector<bool>& wanted, const cv::Mat& half,
                                                const std::vector<std::optional<cv::Matx33d>>& priors);
    // One picture as it is, no second size; `fine` for the full-size pass.
    [[nodiscard]] std::vector<Candidate> detectAtOneSize(const cv::Mat& grey, const std::vector<bool>& wanted, bool fine = false,
                                                         const std::vector<std::optional<cv::Matx33d>>& priors = {});

    // Pages coming into view over one side of the picture while the camera pans, smeared: the
    // full-size features of `strip` (picture px, the side where new content enters) matched to
    // each band of the master along one of its edges on its own (the part that comes in first).
    // Among fewer master features the ratio test keeps more of the smeared matches; a similarity
    // of the band that agrees best gives a rough candidate (more often a wrong one than a
    // detection's: the candidate's check must tell).
    [[nodiscard]] std::vector<Candidate> detectEntering(const cv::Mat& grey, const std::vector<bool>& wanted, cv::Rect strip);

    // The matches of target `id` in the latest detect() (empty when it was not looked for):
    // too few for a homography in one smeared picture, they may do over a few.
    [[nodiscard]] const Matches& lastMatches(int id) const;

private:
    const ImageTargetDatabase& db_;
    std::vector<Matches> lastMatches_;
    cv::Ptr<cv::ORB> orb_;      // half-size pictures: pages from small to filling the picture
    cv::Ptr<cv::ORB> orbFine_;  // full-size pictures: only the small (far) pages are left to find
    // Per target: all features for the half-size pass; for the full-size pass only those from
    // the master's coarser levels, since only pages smaller than the master's detection size
    // remain to be found there (`fineIndex` maps back to the target's keypoints).
    std::vector<HammingMatcher> matchers_, fineMatchers_;
    std::vector<std::vector<int>> fineIndex_;
    // Per target, per oblique view: a matcher and its rows' indices into obliqueKeypoints().
    std::vector<std::vector<HammingMatcher>> obliqueMatchers_;
    std::vector<std::vector<std::vector<int>>> obliqueIndex_;
    cv::Ptr<cv::ORB> orbStrip_;  // the entering strip at full size
    // Per target, per edge band (left, right, top, bottom): a matcher and its rows' indices into keypoints().
    std::vector<std::vector<HammingMatcher>> bandMatchers_;
    std::vector<std::vector<std::vector<int>>> bandIndex_;

    void prepareMatchers();
};

}  // namespace pagepop::platform

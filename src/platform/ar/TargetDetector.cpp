/*
 * Finds which wanted targets appear in a grey picture and where, by matching ORB features and
 * fitting a homography per target. detect tries the half-size picture first and searches the full
 * size only for targets still missing. Both runs go through detectAtOneSize, which keeps one
 * matcher per database target in matchers_, indexed by target id and filled on demand.
 */
#include "platform/ar/TargetDetector.hpp"

#include "platform/ar/Homography.hpp"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace pagepop::platform {

namespace {
// A match counts only when clearly better than the runner-up: distance 40 against 60 passes (limit
// 48), 50 against 60 does not.
constexpr float kRatio = 0.8f;
constexpr int kMinInliers = 12;
}  // namespace

TargetDetector::TargetDetector(const ImageTargetDatabase& db)
    : db_(db), orb_(cv::ORB::create(1000, 1.2f, 4, 15, 0, 2, cv::ORB::HARRIS_SCORE, 31, 20)) {}

std::vector<TargetDetector::Candidate> TargetDetector::detectAtOneSize(const cv::Mat& grey, const std::vector<bool>& wanted) {
    std::vector<Candidate> out;
    while (matchers_.size() < db_.size()) matchers_.emplace_back(db_.target(int(matchers_.size())).descriptors());
    std::vector<cv::KeyPoint> kps;
    cv::Mat desc;
    orb_->detectAndCompute(grey, cv::noArray(), kps, desc);
    if (desc.rows < kMinInliers) return out;
    for (size_t id = 0; id < db_.size(); ++id) {
        // Ids beyond the end of `wanted` count as not wanted.
        if (id >= wanted.size() || !wanted[id]) continue;
        const ImageTarget& t = db_.target(int(id));
        if (t.descriptors().rows < kMinInliers) continue;
        std::vector<cv::Point2f> src, dst;
        for (const auto& m : matchers_[id].match(desc)) {
            // A negative train index cannot address a keypoint, so it is dropped before the
            // lookup.
            if (m.train >= 0 && m.best < kRatio * m.second) {
                src.push_back(t.keypoints()[size_t(m.train)].pt);
                dst.push_back(kps[size_t(m.query)].pt);
            }
        }
        if (src.size() < size_t(kMinInliers)) continue;
        std::vector<uchar> inl;
        const cv::Mat H = cv::findHomography(src, dst, cv::RANSAC, 4.0, inl, 2000, 0.995);
        if (H.empty()) continue;
        const int n = cv::countNonZero(inl);
        if (n < kMinInliers) continue;
        const cv::Matx33d Hm(H);
        // Enough inliers can still agree on a badly distorted page, so the shape is checked as
        // well.
        if (!Homography::plausible(Hm, t.geometry().masterCorners(), 400)) continue;
        out.push_back({int(id), Hm, n});
    }
    return out;
}

}  // namespace pagepop::platform

namespace pagepop::platform {

std::vector<TargetDetector::Candidate> TargetDetector::detect(const cv::Mat& grey, const std::vector<bool>& wanted, const cv::Mat& halfIn) {
    // A picture passed in is used as it is and must be `grey` at half size, because the results
    // are scaled up by exactly 2.
    cv::Mat half = halfIn;
    if (half.empty()) cv::resize(grey, half, cv::Size(grey.cols / 2, grey.rows / 2), 0, 0, cv::INTER_AREA);
    std::vector<Candidate> out = detectAtOneSize(half, wanted);
    const cv::Matx33d up = Homography::pictureScale(2.0);
    std::vector<bool> rest = wanted;
    for (auto& c : out) {
        // The scaling acts on picture positions, after H, so it multiplies from the left.
        c.H = up * c.H;
        c.fromHalfSize = true;
        // Clearing found ids keeps a target from being reported twice.
        rest[size_t(c.id)] = false;
    }
    if (std::find(rest.begin(), rest.end(), true) != rest.end())
        for (auto& c : detectAtOneSize(grey, rest)) out.push_back(c);
    return out;
}

}  // namespace pagepop::platform

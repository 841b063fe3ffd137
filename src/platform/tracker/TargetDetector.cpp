#include "platform/tracker/TargetDetector.hpp"

#include "platform/tracker/Homography.hpp"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace pagepop::platform {

namespace {
constexpr float kRatio = 0.8f;
constexpr int kMinInliers = 12;
// A master level at 1.2^3 below the detection size matches a page about 370 px wide at full size.
constexpr int kFineMinOctave = 3;
}  // namespace

TargetDetector::TargetDetector(const ImageTargetDatabase& db)
    : db_(db),
      orb_(cv::ORB::create(1000, 1.2f, 4, 15, 0, 2, cv::ORB::HARRIS_SCORE, 31, 20)),
      orbFine_(cv::ORB::create(1000, 1.2f, 2, 15, 0, 2, cv::ORB::HARRIS_SCORE, 31, 20)) {}

std::vector<TargetDetector::Candidate> TargetDetector::detectAtOneSize(const cv::Mat& grey, const std::vector<bool>& wanted, bool fine) {
    std::vector<Candidate> out;
    while (matchers_.size() < db_.size()) {
        const ImageTarget& t = db_.target(int(matchers_.size()));
        matchers_.emplace_back(t.descriptors());
        std::vector<int> idx;
        cv::Mat fineDesc;
        for (size_t i = 0; i < t.keypoints().size(); ++i) {
            if (t.keypoints()[i].octave >= kFineMinOctave) {
                idx.push_back(int(i));
                fineDesc.push_back(t.descriptors().row(int(i)));
            }
        }
        fineMatchers_.emplace_back(fineDesc);
        fineIndex_.push_back(std::move(idx));
    }
    std::vector<cv::KeyPoint> kps;
    cv::Mat desc;
    (fine ? orbFine_ : orb_)->detectAndCompute(grey, cv::noArray(), kps, desc);
    if (desc.rows < kMinInliers) return out;
    for (size_t id = 0; id < db_.size(); ++id) {
        if (id >= wanted.size() || !wanted[id]) continue;
        const ImageTarget& t = db_.target(int(id));
        if (t.descriptors().rows < kMinInliers) continue;
        std::vector<cv::Point2f> src, dst;
        for (const auto& m : (fine ? fineMatchers_ : matchers_)[id].match(desc)) {
            if (m.train >= 0 && m.best < kRatio * m.second) {
                const int train = fine ? fineIndex_[id][size_t(m.train)] : m.train;
                src.push_back(t.keypoints()[size_t(train)].pt);
                dst.push_back(kps[size_t(m.query)].pt);
            }
        }
        if (src.size() < size_t(kMinInliers)) continue;
        std::vector<uchar> inl;
        const cv::Mat H = cv::findHomography(src, dst, cv::RHO, 4.0, inl, 2000, 0.995);
        if (H.empty()) continue;
        const int n = cv::countNonZero(inl);
        if (n < kMinInliers) continue;
        const cv::Matx33d Hm(H);
        if (!Homography::plausible(Hm, t.geometry().masterCorners(), 400)) continue;
        out.push_back({int(id), Hm, n});
    }
    return out;
}

}  // namespace pagepop::platform

namespace pagepop::platform {

std::vector<TargetDetector::Candidate> TargetDetector::detect(const cv::Mat& grey, const std::vector<bool>& wanted, const cv::Mat& halfIn) {
    cv::Mat half = halfIn;
    if (half.empty()) cv::resize(grey, half, cv::Size(grey.cols / 2, grey.rows / 2), 0, 0, cv::INTER_AREA);
    std::vector<Candidate> out = detectAtOneSize(half, wanted);
    const cv::Matx33d up = Homography::pictureScale(2.0);
    std::vector<bool> rest = wanted;
    for (auto& c : out) {
        c.H = up * c.H;
        c.fromHalfSize = true;
        rest[size_t(c.id)] = false;
    }
    if (std::find(rest.begin(), rest.end(), true) != rest.end())
        for (auto& c : detectAtOneSize(grey, rest, true)) out.push_back(c);
    return out;
}

}  // namespace pagepop::platform

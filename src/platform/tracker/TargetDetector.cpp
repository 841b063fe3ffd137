#include "platform/tracker/TargetDetector.hpp"

#include "platform/tracker/Homography.hpp"

#include <opencv2/calib3d.hpp>
#include <opencv2/core/hal/hal.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace pagepop::platform {

namespace {
constexpr float kRatio = 0.8f;
constexpr int kMinInliers = 12;
// A master level at 1.2^3 below the detection size matches a page about 370 px wide at full size.
constexpr int kFineMinOctave = 3;
// A similarity has four terms where a homography has eight; two matches make a sample.
constexpr int kMinSimilarityInliers = 7;
// The part of the master along each edge that the entering strip is matched to.
constexpr double kEdgeBand = 0.4;
constexpr int kMinEnteringInliers = 8;
}  // namespace

std::optional<cv::Matx33d> TargetDetector::similarityFit(const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst,
                                                         const std::array<cv::Point2d, 4>& masterCorners, double px, int minInliers,
                                                         std::vector<uchar>* inliers) {
    if (src.size() < size_t(minInliers) || src.size() != dst.size()) return std::nullopt;
    std::vector<uchar> inl;
    const cv::Mat A = cv::estimateAffinePartial2D(src, dst, inl, cv::RANSAC, px, 2000, 0.995, 10);
    if (A.empty()) return std::nullopt;
    if (inliers) *inliers = inl;
    if (cv::countNonZero(inl) < minInliers) return std::nullopt;
    const cv::Matx23d a(A);
    const cv::Matx33d H(a(0, 0), a(0, 1), a(0, 2), a(1, 0), a(1, 1), a(1, 2), 0, 0, 1);
    if (!Homography::plausible(H, masterCorners, 400)) return std::nullopt;
    return H;
}

TargetDetector::TargetDetector(const ImageTargetDatabase& db)
    : db_(db),
      orb_(cv::ORB::create(1000, 1.2f, 4, 15, 0, 2, cv::ORB::HARRIS_SCORE, 31, 20)),
      orbFine_(cv::ORB::create(1000, 1.2f, 2, 15, 0, 2, cv::ORB::HARRIS_SCORE, 31, 20)),
      orbStrip_(cv::ORB::create(1000, 1.2f, 3, 15, 0, 2, cv::ORB::HARRIS_SCORE, 31, 20)) {}

namespace {

// Matches of picture features to the master features that `prior` (master px -> picture px)
// puts within `radius` of them, each with a ratio test among those neighbours only.
void guidedMatches(const ImageTarget& t, const cv::Matx33d& prior, const std::vector<cv::KeyPoint>& kps, const cv::Mat& desc, double radius,
                   std::vector<cv::Point2f>& src, std::vector<cv::Point2f>& dst) {
    const auto& tk = t.keypoints();
    std::vector<cv::Point2f> at(tk.size());
    for (size_t i = 0; i < tk.size(); ++i) {
        const cv::Point2d q = Homography::apply(prior, cv::Point2d(tk[i].pt));
        at[i] = std::isfinite(q.x) && std::isfinite(q.y) ? cv::Point2f(float(q.x), float(q.y)) : cv::Point2f(-1e9f, -1e9f);
    }
    const float r2 = float(radius * radius);
    for (size_t k = 0; k < kps.size(); ++k) {
        int best = 257, second = 257, bi = -1;
        const uchar* qd = desc.ptr(int(k));
        for (size_t i = 0; i < tk.size(); ++i) {
            const cv::Point2f d = at[i] - kps[k].pt;
            if (d.dot(d) > r2) continue;
            const int h = cv::hal::normHamming(qd, t.descriptors().ptr(int(i)), 32);
            if (h < best) second = best, best = h, bi = int(i);
            else if (h < second) second = h;
        }
        if (bi >= 0 && best <= 80 && best < 0.85 * second) {
            src.push_back(tk[size_t(bi)].pt);
            dst.push_back(kps[k].pt);
        }
    }
}

}  // namespace

void TargetDetector::prepareMatchers() {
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
        // One matcher per oblique view: the same spot seen in two views would fail the ratio test.
        std::vector<HammingMatcher> views;
        std::vector<std::vector<int>> viewIdx;
        const auto& ok = t.obliqueKeypoints();
        for (size_t i = 0; i < ok.size();) {
            size_t j = i;
            while (j < ok.size() && ok[j].class_id == ok[i].class_id) ++j;
            views.emplace_back(t.obliqueDescriptors().rowRange(int(i), int(j)));
            std::vector<int> vi(j - i);
            for (size_t k = i; k < j; ++k) vi[k - i] = int(k);
            viewIdx.push_back(std::move(vi));
            i = j;
        }
        obliqueMatchers_.push_back(std::move(views));
        obliqueIndex_.push_back(std::move(viewIdx));
    }
    // Per edge of the master, its features in the band along that edge: the part of a page that
    // comes into view first.
    for (size_t added = bandMatchers_.size(); added < db_.size(); ++added) {
        const ImageTarget& t = db_.target(int(added));
        const double cols = t.geometry().cols(), rows = t.geometry().rows();
        std::vector<HammingMatcher> bands;
        std::vector<std::vector<int>> bandIdx;
        for (int side = 0; side < 4; ++side) {
            cv::Mat desc;
            std::vector<int> idx;
            for (size_t i = 0; i < t.keypoints().size(); ++i) {
                const cv::Point2f q = t.keypoints()[i].pt;
                const bool in = side == 0   ? q.x < kEdgeBand * cols
                                : side == 1 ? q.x > (1 - kEdgeBand) * cols
                                : side == 2 ? q.y < kEdgeBand * rows
                                            : q.y > (1 - kEdgeBand) * rows;
                if (in) idx.push_back(int(i)), desc.push_back(t.descriptors().row(int(i)));
            }
            bands.emplace_back(desc);
            bandIdx.push_back(std::move(idx));
        }
        bandMatchers_.push_back(std::move(bands));
        bandIndex_.push_back(std::move(bandIdx));
    }
}

std::vector<TargetDetector::Candidate> TargetDetector::detectAtOneSize(const cv::Mat& grey, const std::vector<bool>& wanted, bool fine,
                                                                       const std::vector<std::optional<cv::Matx33d>>& priors) {
    std::vector<Candidate> out;
    prepareMatchers();
    std::vector<cv::KeyPoint> kps;
    cv::Mat desc;
    (fine ? orbFine_ : orb_)->detectAndCompute(grey, cv::noArray(), kps, desc);
    if (desc.rows < kMinInliers) return out;
    for (size_t id = 0; id < db_.size(); ++id) {
        if (id >= wanted.size() || !wanted[id]) continue;
        const ImageTarget& t = db_.target(int(id));
        if (t.descriptors().rows < kMinInliers) continue;
        std::vector<cv::Point2f> src, dst;
        if (id < priors.size() && priors[id]) {
            // Priors are in this picture's px; 10 % of its width is room for the drift of a guess.
            guidedMatches(t, *priors[id], kps, desc, 0.1 * grey.cols, src, dst);
        } else for (const auto& m : (fine ? fineMatchers_ : matchers_)[id].match(desc)) {
            if (m.train >= 0 && m.best < kRatio * m.second) {
                const int train = fine ? fineIndex_[id][size_t(m.train)] : m.train;
                src.push_back(t.keypoints()[size_t(train)].pt);
                dst.push_back(kps[size_t(m.query)].pt);
            }
        }
        if (!fine) {
            lastMatches_.resize(db_.size());
            lastMatches_[id] = {src, dst};
        }
        // With a prior the matches are local, so fewer of them are enough to try.
        const int need = id < priors.size() && priors[id] ? 8 : kMinInliers;
        const bool guided = id < priors.size() && priors[id];
        auto homography = [&]() -> std::optional<Candidate> {
            if (src.size() < size_t(need)) return std::nullopt;
            std::vector<uchar> inl;
            const cv::Mat H = cv::findHomography(src, dst, cv::RHO, 4.0, inl, 2000, 0.995);
            if (H.empty()) return std::nullopt;
            const int n = cv::countNonZero(inl);
            if (n < need) return std::nullopt;
            const cv::Matx33d Hm(H);
            if (!Homography::plausible(Hm, t.geometry().masterCorners(), 400)) return std::nullopt;
            return Candidate{int(id), Hm, n};
        };
        auto c = homography();
        // Not found as seen from the front: try the oblique views (steep pages), once per
        // picture size that can show a whole steep page.
        if (!c && !fine && !guided && id < obliqueMatchers_.size()) {
            std::vector<cv::Point2f> front = src, frontAt = dst;
            src.clear(), dst.clear();
            for (size_t v = 0; v < obliqueMatchers_[id].size(); ++v) {
                for (const auto& m : obliqueMatchers_[id][v].match(desc)) {
                    if (m.train >= 0 && m.best < kRatio * m.second) {
                        src.push_back(t.obliqueKeypoints()[size_t(obliqueIndex_[id][v][size_t(m.train)])].pt);
                        dst.push_back(kps[size_t(m.query)].pt);
                    }
                }
            }
            c = homography();
            src = std::move(front), dst = std::move(frontAt);
        }
        // Matches on a part of a page (one coming into view) lie in a strip, where a
        // homography's perspective terms run wild; a similarity holds there.
        if (!c && !guided) {
            std::vector<uchar> inl;
            const auto S = similarityFit(src, dst, t.geometry().masterCorners(), 3.0, kMinSimilarityInliers, &inl);
            const int n = inl.empty() ? 0 : cv::countNonZero(inl);
            if (S) {
                c = Candidate{int(id), *S, n};
                c->rough = true;
            }
        }
        if (c) out.push_back(*c);
    }
    return out;
}

}  // namespace pagepop::platform

namespace pagepop::platform {

std::vector<TargetDetector::Candidate> TargetDetector::detect(const cv::Mat& grey, const std::vector<bool>& wanted, const cv::Mat& halfIn) {
    return detect(grey, wanted, halfIn, {});
}

std::vector<TargetDetector::Candidate> TargetDetector::detectEntering(const cv::Mat& grey, const std::vector<bool>& wanted, cv::Rect strip) {
    std::vector<Candidate> out;
    prepareMatchers();
    strip &= cv::Rect(0, 0, grey.cols, grey.rows);
    if (strip.area() <= 0) return out;
    std::vector<cv::KeyPoint> kps;
    cv::Mat desc;
    orbStrip_->detectAndCompute(grey(strip), cv::noArray(), kps, desc);
    if (desc.rows < kMinEnteringInliers) return out;
    for (auto& k : kps) k.pt += cv::Point2f(float(strip.x), float(strip.y));
    for (size_t id = 0; id < db_.size(); ++id) {
        if (id >= wanted.size() || !wanted[id]) continue;
        const ImageTarget& t = db_.target(int(id));
        std::optional<Candidate> best;
        for (size_t side = 0; side < bandMatchers_[id].size(); ++side) {
            std::vector<cv::Point2f> src, dst;
            for (const auto& m : bandMatchers_[id][side].match(desc)) {
                if (m.train >= 0 && m.best < kRatio * m.second) {
                    src.push_back(t.keypoints()[size_t(bandIndex_[id][side][size_t(m.train)])].pt);
                    dst.push_back(kps[size_t(m.query)].pt);
                }
            }
            std::vector<uchar> inl;
            const auto S = similarityFit(src, dst, t.geometry().masterCorners(), 4.0, kMinEnteringInliers, &inl);
            if (!S) continue;
            const int n = cv::countNonZero(inl);
            if (!best || n > best->inliers) best = Candidate{int(id), *S, n, false, true};
        }
        if (best) out.push_back(*best);
    }
    return out;
}

const TargetDetector::Matches& TargetDetector::lastMatches(int id) const {
    static const Matches none;
    return id >= 0 && size_t(id) < lastMatches_.size() ? lastMatches_[size_t(id)] : none;
}

std::vector<TargetDetector::Candidate> TargetDetector::detect(const cv::Mat& grey, const std::vector<bool>& wanted, const cv::Mat& halfIn,
                                                              const std::vector<std::optional<cv::Matx33d>>& priors) {
    cv::Mat half = halfIn;
    if (half.empty()) cv::resize(grey, half, cv::Size(grey.cols / 2, grey.rows / 2), 0, 0, cv::INTER_AREA);
    std::vector<std::optional<cv::Matx33d>> halfPriors(priors.size());
    const cv::Matx33d down = Homography::pictureScale(0.5);
    for (size_t i = 0; i < priors.size(); ++i)
        if (priors[i]) halfPriors[i] = down * *priors[i];
    for (auto& m : lastMatches_) m = Matches{};
    std::vector<Candidate> out = detectAtOneSize(half, wanted, false, halfPriors);
    for (auto& m : lastMatches_)
        for (auto& p : m.picture) p = {(p.x + 0.5f) * 2 - 0.5f, (p.y + 0.5f) * 2 - 0.5f};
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

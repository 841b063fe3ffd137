#include "platform/tracker/TargetDetector.hpp"

#include "platform/tracker/Homography.hpp"

#include <opencv2/calib3d.hpp>
#include <opencv2/core/hal/hal.hpp>
#include <opencv2/core/hal/intrin.hpp>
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
// Among a band's fewer features a looser ratio test keeps more of a smeared strip's true
// matches; the candidate's check, not the count, tells a page from chance.
constexpr float kEnteringRatio = 0.9f;
constexpr int kMinEnteringInliers = 9;
// A similarity through two of the pairs at a time, the one most pairs agree with within `px`,
// refitted over those by least squares. On the couple of hundred loose matches of an entering
// strip most samples are wrong: those giving an implausible scale are skipped before counting,
// and the count runs over plain float arrays. Seeded, so runs repeat.
std::optional<cv::Matx33d> quickSimilarity(const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst, double px, int minInliers,
                                           int* inliers, int iterations = 2000) {
    const int n = int(src.size());
    if (n < std::max(2, minInliers)) return std::nullopt;
    // Padded to whole vectors with pairs far apart, which never agree.
    const size_t len = size_t(n + 3) / 4 * 4;
    std::vector<float> sx(len, 0.f), sy(len, 0.f), dx(len, 1e9f), dy(len, 1e9f);
    for (int i = 0; i < n; ++i) sx[size_t(i)] = src[size_t(i)].x, sy[size_t(i)] = src[size_t(i)].y, dx[size_t(i)] = dst[size_t(i)].x, dy[size_t(i)] = dst[size_t(i)].y;
    const float r2 = float(px * px);
    // x' = a x - b y + tx, y' = b x + a y + ty
    auto count = [&](float a, float b, float tx, float ty) {
#if CV_SIMD128
        const cv::v_float32x4 va = cv::v_setall_f32(a), vb = cv::v_setall_f32(b), vtx = cv::v_setall_f32(tx), vty = cv::v_setall_f32(ty);
        const cv::v_float32x4 vr = cv::v_setall_f32(r2), one = cv::v_setall_f32(1.f), zero = cv::v_setzero_f32();
        cv::v_float32x4 acc = zero;
        for (size_t i = 0; i < len; i += 4) {
            const cv::v_float32x4 x = cv::v_load(&sx[i]), y = cv::v_load(&sy[i]);
            const cv::v_float32x4 ex = va * x - vb * y + vtx - cv::v_load(&dx[i]);
            const cv::v_float32x4 ey = vb * x + va * y + vty - cv::v_load(&dy[i]);
            acc += cv::v_select(ex * ex + ey * ey < vr, one, zero);
        }
        return int(cv::v_reduce_sum(acc));
#else
        int k = 0;
        for (size_t i = 0; i < len; ++i) {
            const float ex = a * sx[i] - b * sy[i] + tx - dx[i], ey = b * sx[i] + a * sy[i] + ty - dy[i];
            k += ex * ex + ey * ey < r2;
        }
        return k;
#endif
    };
    cv::RNG rng(0x5eed);
    int best = 0;
    float ba = 0, bb = 0, btx = 0, bty = 0;
    for (int it = 0; it < iterations; ++it) {
        const int i = rng.uniform(0, n), j = rng.uniform(0, n);
        const float px0 = sx[size_t(j)] - sx[size_t(i)], py0 = sy[size_t(j)] - sy[size_t(i)];
        const float qx0 = dx[size_t(j)] - dx[size_t(i)], qy0 = dy[size_t(j)] - dy[size_t(i)];
        const float d = px0 * px0 + py0 * py0;
        if (!(d > 100)) continue;  // the same spot twice, or nearly: no direction to fix
        const float a = (qx0 * px0 + qy0 * py0) / d, b = (qy0 * px0 - qx0 * py0) / d;
        // Picture px per master px: a page from a speck to much larger than the picture.
        const float s2 = a * a + b * b;
        if (s2 < 0.03f * 0.03f || s2 > 4.0f) continue;
        const float tx = dx[size_t(i)] - (a * sx[size_t(i)] - b * sy[size_t(i)]), ty = dy[size_t(i)] - (b * sx[size_t(i)] + a * sy[size_t(i)]);
        if (const int k = count(a, b, tx, ty); k > best) best = k, ba = a, bb = b, btx = tx, bty = ty;
    }
    if (best < minInliers) return std::nullopt;
    // Least squares over the agreeing pairs (about their centroids).
    double pmx = 0, pmy = 0, qmx = 0, qmy = 0;
    int m = 0;
    std::vector<int> in;
    for (int i = 0; i < n; ++i) {
        const float ex = ba * sx[size_t(i)] - bb * sy[size_t(i)] + btx - dx[size_t(i)], ey = bb * sx[size_t(i)] + ba * sy[size_t(i)] + bty - dy[size_t(i)];
        if (ex * ex + ey * ey < r2) in.push_back(i), pmx += sx[size_t(i)], pmy += sy[size_t(i)], qmx += dx[size_t(i)], qmy += dy[size_t(i)], ++m;
    }
    pmx /= m, pmy /= m, qmx /= m, qmy /= m;
    double na = 0, nb = 0, den = 0;
    for (const int i : in) {
        const double u = sx[size_t(i)] - pmx, v = sy[size_t(i)] - pmy, x = dx[size_t(i)] - qmx, y = dy[size_t(i)] - qmy;
        na += u * x + v * y, nb += u * y - v * x, den += u * u + v * v;
    }
    if (den > 0) {
        const float a = float(na / den), b = float(nb / den);
        const float tx = float(qmx - (a * pmx - b * pmy)), ty = float(qmy - (b * pmx + a * pmy));
        if (count(a, b, tx, ty) >= best) ba = a, bb = b, btx = tx, bty = ty;
    }
    *inliers = count(ba, bb, btx, bty);
    return cv::Matx33d(ba, -bb, btx, bb, ba, bty, 0, 0, 1);
}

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
                if (m.train >= 0 && m.best < kEnteringRatio * m.second) {
                    src.push_back(t.keypoints()[size_t(bandIndex_[id][side][size_t(m.train)])].pt);
                    dst.push_back(kps[size_t(m.query)].pt);
                }
            }
            int n = 0;
            const auto S = quickSimilarity(src, dst, 4.0, kMinEnteringInliers, &n);
            if (!S || !Homography::plausible(*S, t.geometry().masterCorners(), 400)) continue;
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

/*
 * Refines a rough page-to-picture homography by matching small patches of the target image against
 * the camera frame. Each entry in `radii` is one pass: it picks a target level, redraws patches as
 * the current homography would show them, searches around their expected places and fits a new
 * homography to the matches. A pass starts from the previous pass's result, so wide radii belong
 * before narrow ones. The first failing pass ends the work with ok false and H as last accepted.
 */
#include "platform/ar/PatchAligner.hpp"

#include "platform/ar/BrightestChannel.hpp"
#include "platform/ar/Homography.hpp"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace pagepop::platform {

namespace {

// Level px -> master px.
cv::Matx33d levelToMaster(const ImageTarget::Level& l) {
    // Pixel centres lie on whole numbers, hence the half-pixel terms: at scale 0.5, level pixel 0
    // maps to master 0.5, midway between master pixels 0 and 1.
    return {1 / l.scale.x, 0, 0.5 / l.scale.x - 0.5, 0, 1 / l.scale.y, 0.5 / l.scale.y - 0.5, 0, 0, 1};
}

double parabolaPeak(float a, float b, float c) {
    // Fits a parabola through three neighbouring scores and returns its top relative to the middle
    // one. Scores 0.6, 0.9, 0.8 give d = -0.4 and an offset of 0.25. Without a downward bend there
    // is no top, so the offset is 0.
    const double d = a - 2.0 * b + c;
    return d < 0 ? std::clamp(0.5 * (a - c) / d, -0.5, 0.5) : 0.0;
}

}  // namespace

PatchAligner::Result PatchAligner::align(const cv::Mat& frame, const ImageTarget& target, const cv::Matx33d& H0,
                                         const std::vector<int>& radii) const {
    Result res;
    res.H = H0;
    const PageGeometry& g = target.geometry();
    const cv::Rect picture(0, 0, frame.cols, frame.rows);
    const int half = o_.patch / 2;

    for (size_t passNo = 0; passNo < radii.size(); ++passNo) {
        const int r = radii[passNo];
        const cv::Matx33d& H = res.H;
        // Level: the coarsest one still at least as fine as the page in the picture, judged where
        // the picture centre falls on the page.
        cv::Point2d look = Homography::apply(H.inv(), {frame.cols / 2.0, frame.rows / 2.0});
        look.x = std::clamp(look.x, 0.0, g.cols() - 1.0);
        look.y = std::clamp(look.y, 0.0, g.rows() - 1.0);
        const double s = Homography::scaleAt(H, look);
        const auto& levels = target.levels();
        // The walk relies on levels running from fine to coarse. With s = 0.5 the limit is 0.45,
        // so scales 1, 0.7, 0.5, 0.35 stop at 0.5.
        size_t L = 0;
        while (L + 1 < levels.size() && levels[L + 1].scale.x >= s * 0.9) ++L;
        const ImageTarget::Level& lv = levels[L];
        const cv::Matx33d HL = H * levelToMaster(lv);

        std::vector<cv::Point2f> src, dst;
        int attempted = 0;
        cv::Mat patch, region, score;
        for (const cv::Point2f& p : lv.points) {
            if (attempted >= o_.maxPoints) break;
            const cv::Point2d q = Homography::apply(HL, p);
            const cv::Point qi(cvRound(q.x), cvRound(q.y));
            // The margin of r on each side gives a score map of 2r + 1 by 2r + 1 positions.
            const cv::Rect search(qi.x - half - r, qi.y - half - r, o_.patch + 2 * r, o_.patch + 2 * r);
            if ((search & picture) != search) continue;
            // Local affine of the homography at p, inverted: picture offsets -> level offsets.
            const cv::Point2d ex = Homography::apply(HL, cv::Point2d(p) + cv::Point2d(1, 0)) - q;
            const cv::Point2d ey = Homography::apply(HL, cv::Point2d(p) + cv::Point2d(0, 1)) - q;
            const cv::Matx22d J(ex.x, ey.x, ex.y, ey.y);
            const double det = cv::determinant(J);
            // Written as a negation so that NaN is rejected along with collapsed and mirrored
            // mappings.
            if (!(det > 1e-6)) continue;
            ++attempted;
            const cv::Matx22d Ji = J.inv();
            // The patch is drawn around the rounded point qi, so the fraction lost in rounding is
            // put into M. M maps patch pixels to level pixels, which is what WARP_INVERSE_MAP
            // expects.
            const cv::Point2d o = cv::Point2d(qi.x - half, qi.y - half) - q;
            const cv::Matx23d M(Ji(0, 0), Ji(0, 1), p.x + Ji(0, 0) * o.x + Ji(0, 1) * o.y,
                                Ji(1, 0), Ji(1, 1), p.y + Ji(1, 0) * o.x + Ji(1, 1) * o.y);
            cv::warpAffine(lv.image, patch, M, cv::Size(o_.patch, o_.patch), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
            cv::Scalar mean, sd;
            cv::meanStdDev(patch, mean, sd);
            // A nearly flat patch gives a normalised correlation that is mostly noise.
            if (sd[0] < 6) continue;
            brightestChannel(frame, search, region);
            cv::matchTemplate(region, patch, score, cv::TM_CCOEFF_NORMED);
            double best;
            cv::Point at;
            cv::minMaxLoc(score, nullptr, &best, nullptr, &at);
            if (best < o_.minNcc) continue;
            double dx = 0, dy = 0;
            if (r > 0) {
                // A peak on the rim may belong to a better match outside the window, and it lacks
                // a neighbour for the parabola. With r = 0 the map is a single score, so both
                // steps are skipped.
                if (at.x == 0 || at.y == 0 || at.x == score.cols - 1 || at.y == score.rows - 1) continue;
                dx = parabolaPeak(score.at<float>(at.y, at.x - 1), score.at<float>(at.y, at.x), score.at<float>(at.y, at.x + 1));
                dy = parabolaPeak(score.at<float>(at.y - 1, at.x), score.at<float>(at.y, at.x), score.at<float>(at.y + 1, at.x));
            }
            const cv::Point2d m = lv.toMaster(p);
            src.emplace_back(float(m.x), float(m.y));
            // A peak at (r, r) means no movement. With r = 4, at.x = 6 and dx = 0.25 the point
            // moves 2.25 pixels right of q.
            dst.emplace_back(float(q.x + at.x - r + dx), float(q.y + at.y - r + dy));
        }
        res.attempted = attempted;
        res.good = 0;
        res.ok = false;
        if (src.size() < 8) return res;
        std::vector<uchar> inl;
        const double thr = r >= 3 ? 2.5 : 1.2;
        cv::Mat Hn = cv::findHomography(src, dst, cv::RANSAC, thr, inl, 500, 0.995);
        if (Hn.empty()) return res;
        res.picturePoints.clear();
        for (size_t i = 0; i < inl.size(); ++i)
            if (inl[i]) res.picturePoints.push_back(dst[i]);
        res.good = static_cast<int>(res.picturePoints.size());
        if (res.good < 8) return res;
        const cv::Matx33d Hm(Hn);
        if (!Homography::plausible(Hm, g.masterCorners(), 100)) return res;
        res.H = Hm;
        res.ok = true;
    }
    return res;
}

}  // namespace pagepop::platform

#include "platform/tracker/PatchAligner.hpp"

#include "platform/tracker/Homography.hpp"

#include <opencv2/calib3d.hpp>
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace pagepop::platform {

namespace {

constexpr int kMaxPatch = 21;
constexpr int kMaxRadius = 12;

// Level px -> master px.
cv::Matx33d levelToMaster(const ImageTarget::Level& l) {
    return {1 / l.scale.x, 0, 0.5 / l.scale.x - 0.5, 0, 1 / l.scale.y, 0.5 / l.scale.y - 0.5, 0, 0, 1};
}

double parabolaPeak(double a, double b, double c) {
    const double d = a - 2.0 * b + c;
    return d < 0 ? std::clamp(0.5 * (a - c) / d, -0.5, 0.5) : 0.0;
}

// Bilinear samples of `img` at M * (x, y) for the n x n grid, each averaged over `k` steps
// along `streak` (level px) when k > 1; false when any falls outside. The map is affine, so the
// grid's corners bound every sample and the inner loop needs no checks; single precision and
// coordinates stepped along each row keep it cheap.
bool samplePatch(const cv::Mat& img, const cv::Matx23d& M, int n, cv::Point2d streak, int k, float* out) {
    const double e = n - 1;
    double lox = 1e300, hix = -1e300, loy = 1e300, hiy = -1e300;
    for (const double f : {-0.5, 0.5}) {
        if (k <= 1 && f > 0) break;
        const double fs = k > 1 ? f : 0.0;
        for (const cv::Point2d c : {cv::Point2d(0, 0), cv::Point2d(e, 0), cv::Point2d(0, e), cv::Point2d(e, e)}) {
            const double x = M(0, 0) * c.x + M(0, 1) * c.y + M(0, 2) + streak.x * fs, y = M(1, 0) * c.x + M(1, 1) * c.y + M(1, 2) + streak.y * fs;
            lox = std::min(lox, x), hix = std::max(hix, x), loy = std::min(loy, y), hiy = std::max(hiy, y);
        }
    }
    // A little slack for rounding in single precision.
    if (!(lox >= 0.01 && loy >= 0.01 && hix <= img.cols - 1.01 && hiy <= img.rows - 1.01)) return false;
    const uchar* base = img.ptr<uchar>(0);
    const size_t step = img.step[0];
    const float ax = float(M(0, 0)), ay = float(M(1, 0));
    const float inv = 1.0f / float(k);
    for (int j = 0; j < k; ++j) {
        const double f = k > 1 ? double(j) / (k - 1) - 0.5 : 0.0;
        const double ox = M(0, 2) + streak.x * f, oy = M(1, 2) + streak.y * f;
        for (int y = 0; y < n; ++y) {
            float sx = float(M(0, 1) * y + ox), sy = float(M(1, 1) * y + oy);
            float* o = out + y * n;
            for (int x = 0; x < n; ++x, sx += ax, sy += ay) {
                const int ix = int(sx), iy = int(sy);  // positive: truncation is floor
                const float fx = sx - float(ix), fy = sy - float(iy);
                const uchar* r0 = base + size_t(iy) * step + ix;
                const uchar* r1 = r0 + step;
                const float top = float(r0[0]) + fx * float(int(r0[1]) - int(r0[0]));
                const float bot = float(r1[0]) + fx * float(int(r1[1]) - int(r1[0]));
                const float v = top + fy * (bot - top);
                o[x] = j == 0 ? v * inv : o[x] + v * inv;
            }
        }
    }
    return true;
}

// Template rows are padded with zeros to whole vectors.
constexpr int padded(int n) { return (n + 3) / 4 * 4; }

// Zero-mean normalised correlation of the n x n template `t` (zero-mean, norm `tn`, rows of
// padded(n) floats) at every offset of the (n+2r)^2 region `reg` (row stride `stride`). Window
// sums come from integral tables; only the cross term is summed per offset, four lanes at a time.
void correlate(const float* t, double tn, const uchar* reg, size_t stride, int n, int r, double* score) {
    const int side = 2 * r + 1, w = n + 2 * r, pn = padded(n);
    constexpr int kW = kMaxPatch + 2 * kMaxRadius;
    constexpr int kRow = kW + padded(kMaxPatch);
    const int vw = w + pn;  // room to read a whole padded row at any offset
    float v[kW * kRow];
    double s1[(kW + 1) * (kW + 1)], s2[(kW + 1) * (kW + 1)];
    const int iw = w + 1;
    for (int x = 0; x < iw; ++x) s1[x] = s2[x] = 0;
    for (int y = 0; y < w; ++y) {
        double a = 0, b = 0;
        s1[(y + 1) * iw] = s2[(y + 1) * iw] = 0;
        const uchar* row = reg + y * stride;
        float* vr = v + y * vw;
        for (int x = 0; x < w; ++x) {
            const float p = row[x];
            vr[x] = p;
            a += p;
            b += double(p) * p;
            s1[(y + 1) * iw + x + 1] = s1[y * iw + x + 1] + a;
            s2[(y + 1) * iw + x + 1] = s2[y * iw + x + 1] + b;
        }
        for (int x = w; x < vw; ++x) vr[x] = 0;
    }
    const double count = double(n) * n;
    for (int oy = 0; oy < side; ++oy) {
        for (int ox = 0; ox < side; ++ox) {
            float cross = 0;
#if CV_SIMD128
            cv::v_float32x4 acc = cv::v_setzero_f32();
            for (int y = 0; y < n; ++y) {
                const float* row = v + (oy + y) * vw + ox;
                const float* tr = t + y * pn;
                for (int x = 0; x < pn; x += 4) acc = cv::v_fma(cv::v_load(tr + x), cv::v_load(row + x), acc);
            }
            cross = cv::v_reduce_sum(acc);
#else
            for (int y = 0; y < n; ++y) {
                const float* row = v + (oy + y) * vw + ox;
                const float* tr = t + y * pn;
                for (int x = 0; x < pn; ++x) cross += tr[x] * row[x];
            }
#endif
            auto box = [&](const double* s) { return s[(oy + n) * iw + ox + n] - s[oy * iw + ox + n] - s[(oy + n) * iw + ox] + s[oy * iw + ox]; };
            const double sum = box(s1), var = box(s2) - sum * sum / count;
            score[oy * side + ox] = var > 1e-6 ? cross / (tn * std::sqrt(var)) : 0.0;
        }
    }
}

// The coarsest level still about as fine as a page seen at `scale` picture px per master px.
size_t levelAt(const std::vector<ImageTarget::Level>& levels, double scale) {
    size_t L = 0;
    while (L + 1 < levels.size() && levels[L + 1].scale.x >= scale * 0.9) ++L;
    return L;
}

// The level of the target for a pass: the coarsest one still about as fine as the page in the
// picture, judged where the picture centre falls on the page.
const ImageTarget::Level& levelFor(const cv::Mat& grey, const ImageTarget& target, const cv::Matx33d& H) {
    const PageGeometry& g = target.geometry();
    cv::Point2d look = Homography::apply(H.inv(), {grey.cols / 2.0, grey.rows / 2.0});
    look.x = std::clamp(look.x, 0.0, g.cols() - 1.0);
    look.y = std::clamp(look.y, 0.0, g.rows() - 1.0);
    return target.levels()[levelAt(target.levels(), Homography::scaleAt(H, look))];
}

// One level point's patch compared with the picture around where HL puts it.
struct PatchMatch {
    bool attempted = false;  // the search lies in the picture and the mapping is sound
    bool scored = false;     // the patch had texture and was correlated
    double best = 0;         // its best correlation
    bool matched = false;    // strong enough, with its peak inside the search
    cv::Point2f master, picture;
};

struct PatchSearch {
    const cv::Mat& grey;
    cv::Rect picture;
    int n, half, r, side;
    cv::Point2d blur;
    int streakSteps;
    double minNcc;
};

PatchMatch matchPatch(const PatchSearch& ps, const ImageTarget::Level& lv, const cv::Matx33d& HL, const cv::Point2f& p) {
    const int n = ps.n, half = ps.half, r = ps.r, side = ps.side;
    PatchMatch out;
    const cv::Point2d q = Homography::apply(HL, p);
    if (!(std::abs(q.x) < 1e6 && std::abs(q.y) < 1e6)) return out;
    const cv::Point qi(cvRound(q.x), cvRound(q.y));
    const cv::Rect search(qi.x - half - r, qi.y - half - r, n + 2 * r, n + 2 * r);
    if ((search & ps.picture) != search) return out;
    // Local affine of the homography at p, inverted: picture offsets -> level offsets.
    const cv::Point2d ex = Homography::apply(HL, cv::Point2d(p) + cv::Point2d(1, 0)) - q;
    const cv::Point2d ey = Homography::apply(HL, cv::Point2d(p) + cv::Point2d(0, 1)) - q;
    const cv::Matx22d J(ex.x, ey.x, ex.y, ey.y);
    if (!(cv::determinant(J) > 1e-6)) return out;
    out.attempted = true;
    const cv::Matx22d Ji = J.inv();
    const cv::Point2d o = cv::Point2d(qi.x - half, qi.y - half) - q;
    const cv::Matx23d M(Ji(0, 0), Ji(0, 1), p.x + Ji(0, 0) * o.x + Ji(0, 1) * o.y,
                        Ji(1, 0), Ji(1, 1), p.y + Ji(1, 0) * o.x + Ji(1, 1) * o.y);
    const cv::Point2d streak(Ji(0, 0) * ps.blur.x + Ji(0, 1) * ps.blur.y, Ji(1, 0) * ps.blur.x + Ji(1, 1) * ps.blur.y);
    float patch[kMaxPatch * kMaxPatch];
    if (!samplePatch(lv.image, M, n, streak, ps.streakSteps, patch)) return out;
    double mean = 0;
    for (int i = 0; i < n * n; ++i) mean += patch[i];
    mean /= n * n;
    double tn = 0;
    for (int i = 0; i < n * n; ++i) {
        patch[i] = float(patch[i] - mean);
        tn += double(patch[i]) * patch[i];
    }
    if (tn < 36.0 * n * n) return out;  // flat paper: nothing to align on
    tn = std::sqrt(tn);
    float padPatch[kMaxPatch * padded(kMaxPatch)];
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < padded(n); ++x) padPatch[y * padded(n) + x] = x < n ? patch[y * n + x] : 0.f;
    double score[(2 * kMaxRadius + 1) * (2 * kMaxRadius + 1)];
    correlate(padPatch, tn, ps.grey.ptr<uchar>(search.y) + search.x, ps.grey.step[0], n, r, score);
    int bi = 0;
    for (int i = 1; i < side * side; ++i)
        if (score[i] > score[bi]) bi = i;
    out.scored = true;
    out.best = score[bi];
    if (score[bi] < ps.minNcc) return out;
    const int bx = bi % side, by = bi / side;
    double dx = 0, dy = 0;
    if (r > 0) {
        if (bx == 0 || by == 0 || bx == side - 1 || by == side - 1) return out;  // peak beyond the search
        dx = parabolaPeak(score[bi - 1], score[bi], score[bi + 1]);
        dy = parabolaPeak(score[bi - side], score[bi], score[bi + side]);
    }
    const cv::Point2d m = lv.toMaster(p);
    out.matched = true;
    out.master = cv::Point2f(float(m.x), float(m.y));
    out.picture = cv::Point2f(float(q.x + bx - r + dx), float(q.y + by - r + dy));
    return out;
}

// Refines H over the inliers by Gauss-Newton, a residual along the streak `dir` (unit) counting
// `alongWeight` times one across it: a smeared patch is placed well across its streak, poorly
// along it, and a plain fit turns that noise into a distorted page. Gauss-Newton may raise the
// cost on the way (taking every step did better than stopping at the first that did), but a
// fit that ends well above where it began has diverged and H0 stands.
cv::Matx33d streakWeightedFit(const cv::Matx33d& H0, const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst,
                              cv::Point2d dir, double alongWeight) {
    // Coordinates scaled to about unity for a well-conditioned system.
    constexpr double kS = 1e-3;
    const cv::Matx33d S(kS, 0, 0, 0, kS, 0, 0, 0, 1);
    cv::Matx33d Hn = S * H0 * S.inv();
    if (!(std::abs(Hn(2, 2)) > 1e-12)) return H0;
    Hn *= 1.0 / Hn(2, 2);
    const double sa = std::sqrt(alongWeight);
    const cv::Point2d n(-dir.y, dir.x);
    cv::Matx<double, 8, 8> JtJ;
    cv::Matx<double, 8, 1> Jte;
    // The weighted cost at H, and the normal equations there.
    auto evaluate = [&](const cv::Matx33d& H) {
        JtJ = cv::Matx<double, 8, 8>::zeros();
        Jte = cv::Matx<double, 8, 1>::zeros();
        double cost = 0;
        for (size_t i = 0; i < src.size(); ++i) {
            const double x = src[i].x * kS, y = src[i].y * kS;
            const double D = H(2, 0) * x + H(2, 1) * y + 1;
            if (!(D > 1e-9)) return HUGE_VAL;  // a point behind the camera: not a page
            const double u = (H(0, 0) * x + H(0, 1) * y + H(0, 2)) / D, v = (H(1, 0) * x + H(1, 1) * y + H(1, 2)) / D;
            const double ru = u - dst[i].x * kS, rv = v - dst[i].y * kS;
            // d(u, v) / d(h00 h01 h02 h10 h11 h12 h20 h21)
            const double du[8] = {x / D, y / D, 1 / D, 0, 0, 0, -x * u / D, -y * u / D};
            const double dv[8] = {0, 0, 0, x / D, y / D, 1 / D, -x * v / D, -y * v / D};
            const double wr[2] = {n.x * ru + n.y * rv, sa * (dir.x * ru + dir.y * rv)};
            double w[2][8];
            for (int k = 0; k < 8; ++k) w[0][k] = n.x * du[k] + n.y * dv[k], w[1][k] = sa * (dir.x * du[k] + dir.y * dv[k]);
            for (int r = 0; r < 2; ++r) {
                cost += wr[r] * wr[r];
                for (int a = 0; a < 8; ++a) {
                    Jte(a) += w[r][a] * wr[r];
                    for (int b = 0; b < 8; ++b) JtJ(a, b) += w[r][a] * w[r][b];
                }
            }
        }
        return cost;
    };
    const double start = evaluate(Hn);
    if (!std::isfinite(start)) return H0;
    for (int it = 0; it < 6; ++it) {
        cv::Matx<double, 8, 1> step;
        if (!cv::solve(JtJ, -Jte, step, cv::DECOMP_CHOLESKY)) break;
        for (int k = 0; k < 8; ++k) Hn.val[k] += step(k);
        if (!std::isfinite(evaluate(Hn))) return H0;
        if (cv::norm(step) < 1e-9) break;
    }
    if (!(evaluate(Hn) <= 4 * start + 1e-12)) return H0;
    return S.inv() * Hn * S;
}

// A pass's homography from its matches into `res`; false when the pass fails (too few matches
// or inliers, or an implausible page).
bool fitPass(const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst, int r, cv::Point2d blur,
             const PageGeometry& g, PatchAligner::Result& res) {
    if (src.size() < 8) return false;
    std::vector<uchar> inl;
    const double thr = std::max(r >= 3 ? 2.5 : 1.2, 0.12 * cv::norm(blur));
    const cv::Mat Hn = cv::findHomography(src, dst, cv::RHO, thr, inl, 500, 0.995);
    if (Hn.empty()) return false;
    res.picturePoints.clear();
    std::vector<cv::Point2f> inlierMaster;
    for (size_t i = 0; i < inl.size(); ++i)
        if (inl[i]) res.picturePoints.push_back(dst[i]), inlierMaster.push_back(src[i]);
    std::vector<cv::Point2f> hull;
    cv::convexHull(inlierMaster, hull);
    res.support = cv::contourArea(hull) / (double(g.cols()) * g.rows());
    res.good = static_cast<int>(res.picturePoints.size());
    if (res.good < 8) return false;
    cv::Matx33d Hm(Hn);
    // Past a few px of streak, a patch's place along it is about len/6 times less certain than
    // across it: the smear leaves little to fix it by along its own direction.
    if (const double len = cv::norm(blur); len > 8) Hm = streakWeightedFit(Hm, inlierMaster, res.picturePoints, blur / len, 1.0 / (1.0 + (len / 6) * (len / 6)));
    if (!Homography::plausible(Hm, g.masterCorners(), 100)) return false;
    res.H = Hm;
    res.ok = true;
    return true;
}

}  // namespace

PatchAligner::Result PatchAligner::align(const cv::Mat& grey, const ImageTarget& target, const cv::Matx33d& H0,
                                         const std::vector<int>& radii, cv::Point2d blur, int maxPoints) const {
    Result res;
    res.H = H0;
    const PageGeometry& g = target.geometry();
    const int n = std::clamp(o_.patch, 5, kMaxPatch);
    // A step of up to two pixels along the streak is smooth enough for the correlation.
    const int streakSteps = std::min(24, int(std::ceil(cv::norm(blur) / 2)) + 1);
    for (size_t passNo = 0; passNo < radii.size(); ++passNo) {
        const int r = std::clamp(radii[passNo], 0, kMaxRadius);
        const ImageTarget::Level& lv = levelFor(grey, target, res.H);
        const cv::Matx33d HL = res.H * levelToMaster(lv);
        const PatchSearch ps{grey, cv::Rect(0, 0, grey.cols, grey.rows), n, n / 2, r, 2 * r + 1, blur, streakSteps,
                             o_.minNcc};
        // Wide searches only need a rough fit: fewer, dearer patches.
        const int points = maxPoints > 0 ? maxPoints : o_.maxPoints;
        const int budget = r > 2 ? std::max(std::min(points, 24), points / 2) : points;
        double scoreSum = 0;
        int scored = 0;
        int attempted = 0;
        std::vector<cv::Point2f> src, dst;
        // A steep page is finer in the picture on its near side than on its far side: past twice
        // as fine, each patch comes from the level about as fine as the page is where it lies
        // (a patch from a level much finer than the picture there is aliased, and its peak off).
        double lo = 1e300, hi = 0;
        for (const auto& c : g.masterCorners()) {
            const double sc = Homography::scaleAt(res.H, c);
            lo = std::min(lo, sc), hi = std::max(hi, sc);
        }
        const bool perPatch = hi > 2 * lo;
        const auto& levels = target.levels();
        std::vector<cv::Matx33d> HLs;
        if (perPatch)
            for (const auto& l : levels) HLs.push_back(res.H * levelToMaster(l));
        for (const cv::Point2f& p : lv.points) {
            if (attempted >= budget) break;
            PatchMatch m;
            if (perPatch) {
                const cv::Point2d mp = lv.toMaster(p);
                const size_t L = levelAt(levels, Homography::scaleAt(res.H, mp));
                const cv::Point2d q = levels[L].toLevel(mp);
                m = matchPatch(ps, levels[L], HLs[L], cv::Point2f(float(q.x), float(q.y)));
            } else {
                m = matchPatch(ps, lv, HL, p);
            }
            attempted += m.attempted;
            if (m.scored) scoreSum += std::max(0.0, m.best), ++scored;
            if (m.matched) src.push_back(m.master), dst.push_back(m.picture);
        }
        res.attempted = attempted;
        // Over the patches compared: the ones off the template or flat say nothing of the fit.
        res.meanScore = scored > 0 ? scoreSum / scored : 0.0;
        res.good = 0;
        res.ok = false;
        if (!fitPass(src, dst, r, blur, g, res)) return res;
    }
    return res;
}

}  // namespace pagepop::platform

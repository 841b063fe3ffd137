#include "platform/tracker/PlanarTracker.hpp"

#include "platform/tracker/BrightestChannel.hpp"
#include "platform/tracker/DetectionWorker.hpp"
#include "platform/tracker/Homography.hpp"
#include "platform/tracker/PatchAligner.hpp"
#include "platform/tracker/TargetDetector.hpp"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <algorithm>
#include <chrono>
#include <deque>
#include <cmath>
#include <optional>

namespace pagepop::platform {

namespace {

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

const cv::Size kFlowWindow(15, 15);
constexpr int kFlowLevels = 3;
constexpr int kFlowPoints = 40;

// A new target must agree well with its print master; a tracked one may lose more patches
// (hand, glare, leaving the picture) before it is dropped.
bool acceptsDetection(const PatchAligner::Result& r, int percent = 35) {
    return r.ok && r.attempted >= 16 && r.good >= std::max(16, r.attempted * percent / 100);
}
// A pose extrapolated from a sliver of the page is not worth reporting.
bool keepsTrack(const PatchAligner::Result& r) { return r.ok && r.good >= std::max(10, r.attempted * 25 / 100) && r.support >= 0.06; }

}  // namespace

struct PlanarTracker::Impl {
    struct Track {
        bool active = false;
        cv::Matx33d H;
        std::vector<cv::Point2f> points;  // picture px of the last matched patches
        double exposure = 0.5;            // share of the frame interval the shutter seems open
        int sinceProbe = 1000;            // moving frames since the exposure was last probed
        cv::Point2d motion;               // picture motion from the frame before
    };
    // Where a lost page should be: its last homography carried along by the motion of the
    // picture as a whole. The page lies on a desk, so the desk's motion is the page's.
    struct Ghost {
        bool active = false;
        cv::Matx33d H;
        int age = 0;      // frames since the page was last matched
        int unknown = 0;  // frames in a row without a measured picture motion
        double share = 1;  // of the page in the picture, as last carried
    };

    const ImageTargetDatabase& db;
    CameraIntrinsics k;
    Options options;
    TargetDetector detector;
    PatchAligner aligner;   // checks new targets strictly
    PatchAligner follower{PatchAligner::Options{13, 0.6, 90}};  // tolerates blur on followed ones
    PatchAligner smearFollower{PatchAligner::Options{21, 0.6, 60}};  // long streaks leave little in a small patch
    PatchAligner halfChecker{PatchAligner::Options{13, 0.65, 90}};  // new targets at half size, where blur is milder
    std::unique_ptr<DetectionWorker> worker;
    std::vector<Track> tracks;
    std::vector<Ghost> ghosts;
    // Per target not yet found: the detector's matches of the last few frames, carried along by
    // the picture's motion. A smeared or partial view gives too few matches in any one frame.
    static constexpr size_t kPoolFrames = 4;
    struct MatchPool {
        std::deque<TargetDetector::Matches> frames;
    };
    std::vector<MatchPool> pools;
    std::vector<cv::Mat> pyramid, prevPyramid;
    cv::Mat grey, small;
    // The pyramid of the frame the worker is detecting on.
    std::vector<cv::Mat> jobPyramid;
    std::uint64_t frameNo = 0;
    double exposure = 0.5;  // the latest exposure share a track learnt
    FrameStats stats;

    Impl(const ImageTargetDatabase& d, const CameraIntrinsics& ki, Options o) : db(d), k(ki), options(o), detector(d) {
        if (options.detectionOnWorker) worker = std::make_unique<DetectionWorker>(d);
    }

    // Homography from one frame's half-size pyramid to another's, by optical flow of `pts` (full px).
    std::optional<cv::Matx33d> flow(const std::vector<cv::Mat>& from, const std::vector<cv::Mat>& to, const std::vector<cv::Point2f>& pts) const {
        if (pts.size() < 8 || from.empty() || to.empty()) return std::nullopt;
        std::vector<cv::Point2f> a, b;
        const size_t step = std::max<size_t>(1, (pts.size() + kFlowPoints - 1) / kFlowPoints);
        for (size_t i = 0; i < pts.size(); i += step) a.emplace_back((pts[i].x + 0.5f) * 0.5f - 0.5f, (pts[i].y + 0.5f) * 0.5f - 0.5f);
        std::vector<uchar> status;
        std::vector<float> err;
        cv::calcOpticalFlowPyrLK(from, to, a, b, status, err, kFlowWindow, kFlowLevels,
                                 cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.03));
        std::vector<cv::Point2f> sa, sb;
        for (size_t i = 0; i < a.size(); ++i)
            if (status[i]) sa.push_back(a[i]), sb.push_back(b[i]);
        if (sa.size() < 8) return std::nullopt;
        const cv::Mat Hm = cv::findHomography(sa, sb, cv::RHO, 1.0, cv::noArray(), 200, 0.99);
        if (Hm.empty()) return std::nullopt;
        const cv::Matx33d S = Homography::pictureScale(0.5);
        return S.inv() * cv::Matx33d(Hm) * S;
    }

    // Mean picture motion of `pts` under the frame-to-frame homography.
    static cv::Point2d meanMotion(const cv::Matx33d& m, const std::vector<cv::Point2f>& pts) {
        cv::Point2d sum;
        for (const auto& p : pts) sum += Homography::apply(m, cv::Point2d(p)) - cv::Point2d(p);
        return pts.empty() ? sum : sum / double(pts.size());
    }

    // Points to follow for a candidate that carries no matched points of its own.
    static std::vector<cv::Point2f> projectedPoints(const ImageTarget& t, const cv::Matx33d& H, cv::Size size) {
        std::vector<cv::Point2f> out;
        const auto& lv = t.levels().back();
        for (const auto& p : lv.points) {
            const cv::Point2d q = Homography::apply(H, lv.toMaster(p));
            if (q.x > 8 && q.y > 8 && q.x < size.width - 9 && q.y < size.height - 9) out.emplace_back(float(q.x), float(q.y));
        }
        return out;
    }

    // Verifies a candidate against the print master (at half size when it was found there:
    // a blurred picture is sharper there) and starts following it.
    // `blur` is the streak the camera's own motion draws on the picture, if it moves.
    // `entering`: a guess that shows more of the page than it did in the frame before.
    // `rough`: a guess that may be further off than a detected homography (a similarity).
    void startTrack(const ImageTarget& t, const cv::Matx33d& guess, bool halfSize, cv::Point2d blur, bool fromGhost = false, bool entering = false,
                    bool rough = false) {
        cv::Matx33d H;
        std::vector<cv::Point2f> points;
        double startExposure = exposure;
        if (fromGhost) {
            // At half size, where blur is milder. The guess is independent of the picture's
            // content, so a fit that agrees with it needs fewer agreeing patches than a detection
            // does: a smeared picture leaves few.
            const cv::Matx33d down = Homography::pictureScale(0.5);
            auto check = [&](const cv::Matx33d& hyp) -> std::optional<cv::Matx33d> {
                cv::Matx33d halfGuess = down * hyp;
                // A guess carried for long may have drifted further than a search reaches: look at
                // quarter size first, where the same search covers twice as much.
                if (pyramid.size() > 2) {
                    const cv::Matx33d quarter = Homography::pictureScale(0.5);
                    const auto q = halfChecker.align(pyramid[2], t, quarter * halfGuess, {12, 3}, blur * 0.25);
                    if (q.ok && q.good >= 12) halfGuess = quarter.inv() * q.H;
                }
                const auto r = halfChecker.align(small, t, halfGuess, {6, 3, cv::norm(blur) > 16 ? 2 : 1}, blur * 0.5);  // see followTrack
                // A page coming into view shows only a part: its inliers cannot span more than that
                // part, so a small span is enough when most of the patches in view agree. Not for a
                // page on its way out, nor for a sliver under a whip pan's long streaks: a track
                // started on a smeared sliver is followed worse than one taken up a frame later.
                const double share = visibleShare(t, hyp, grey.size());
                const bool spans = r.support >= 0.15 || (entering && (cv::norm(blur) <= 16 || share >= 0.3) && r.support >= 0.3 * share &&
                                                         r.good * 10 >= r.attempted * 4);
                if (!(r.ok && r.good >= std::max(16, r.attempted * 15 / 100) && spans)) return std::nullopt;
                const cv::Matx33d found = down.inv() * r.H;
                const auto a = Homography::apply(found, t.geometry().masterCorners()), b = Homography::apply(guess, t.geometry().masterCorners());
                for (int i = 0; i < 4; ++i)
                    if (cv::norm(a[size_t(i)] - b[size_t(i)]) > 0.1 * grey.cols) return std::nullopt;
                return found;
            };
            auto found = check(guess);
            // Carried for long at speed, the guess of a page coming back lags or leads mostly
            // along the motion, by up to about a frame's motion: beyond the searches' reach.
            const cv::Point2d shift = pictureMotion().shift;
            if (!found && entering && cv::norm(shift) > 20) {
                for (const double k : {1.0, -1.0}) {
                    const cv::Matx33d T(1, 0, k * shift.x, 0, 1, k * shift.y, 0, 0, 1);
                    if ((found = check(T * guess))) break;
                }
            }
            if (!found) return;
            H = *found;
            const auto f = (cv::norm(blur) > 12 ? smearFollower : follower).align(grey, t, H, {3, 2}, blur);
            if (!keepsTrack(f)) return;
            H = f.H;
            points = f.picturePoints;
        } else if (halfSize) {
            const cv::Matx33d down = Homography::pictureScale(0.5);
            const std::vector<int> radii = rough ? std::vector<int>{12, 4, 2, 1} : std::vector<int>{6, 2, 1};
            auto r = halfChecker.align(small, t, down * guess, radii, blur * 0.5);
            // The streak of a page not yet followed is a guess from the last track's exposure
            // share (or the first guess, 0.5): half of it is tried before the candidate is
            // refused, and the track starts from the share that agreed.
            if (!acceptsDetection(r, 30) && cv::norm(blur) > 6) {
                if (auto shorter = halfChecker.align(small, t, down * guess, radii, blur * 0.25); acceptsDetection(shorter, 30)) {
                    r = std::move(shorter);
                    blur *= 0.5;
                    startExposure = exposure * 0.5;
                }
            }
            if (!acceptsDetection(r, 30)) return;
            H = down.inv() * r.H;
            const auto f = follower.align(grey, t, H, {3, 2}, blur);
            if (keepsTrack(f)) {
                H = f.H;
                points = f.picturePoints;
            } else {
                for (const auto& p : r.picturePoints) points.emplace_back((p.x + 0.5f) * 2 - 0.5f, (p.y + 0.5f) * 2 - 0.5f);
            }
        } else {
            const auto r = aligner.align(grey, t, guess, rough ? std::vector<int>{12, 6, 2, 1} : std::vector<int>{6, 2, 1});
            if (!acceptsDetection(r)) return;
            H = r.H;
            points = r.picturePoints;
        }
        Track& tr = tracks[size_t(t.id())];
        tr = Track{};
        tr.active = true;
        tr.H = H;
        tr.points = std::move(points);
        tr.exposure = startExposure;
        // The speed of the next frame is extrapolated from this one's motion: start from the
        // picture's own, not from rest (which would overstate the next streak by half).
        tr.motion = pictureMotion().shift;
    }

    // The picture's own motion since the previous frame, measured once per frame on a grid of
    // points: the median shift (full px) and a similarity that most points agree on (the shift
    // alone when they do not); none before the first frame.
    struct PictureMotion {
        cv::Point2d shift;
        std::optional<cv::Matx33d> H;
    };
    std::optional<PictureMotion> motionCache;

    const PictureMotion& pictureMotion() {
        if (motionCache) return *motionCache;
        motionCache = PictureMotion{};
        if (prevPyramid.empty()) return *motionCache;
        std::vector<cv::Point2f> a, b;
        for (int y = 1; y <= 8; ++y)
            for (int x = 1; x <= 12; ++x) a.emplace_back(float(small.cols * x / 13.0), float(small.rows * y / 9.0));
        std::vector<uchar> status;
        std::vector<float> err;
        cv::calcOpticalFlowPyrLK(prevPyramid, pyramid, a, b, status, err, kFlowWindow, kFlowLevels);
        std::vector<float> dx, dy;
        std::vector<cv::Point2f> sa, sb;
        for (size_t i = 0; i < a.size(); ++i)
            if (status[i]) dx.push_back(b[i].x - a[i].x), dy.push_back(b[i].y - a[i].y), sa.push_back(a[i]), sb.push_back(b[i]);
        if (dx.size() < a.size() / 2) return *motionCache;
        std::nth_element(dx.begin(), dx.begin() + dx.size() / 2, dx.end());
        std::nth_element(dy.begin(), dy.begin() + dy.size() / 2, dy.end());
        motionCache->shift = {2.0 * dx[dx.size() / 2], 2.0 * dy[dy.size() / 2]};
        // A similarity: from frame to frame the desk mostly shifts, turns and scales, and the
        // fewer terms drift less than a homography's when a lost page is carried for long.
        std::vector<uchar> inl;
        const cv::Mat A = cv::estimateAffinePartial2D(sa, sb, inl, cv::RANSAC, 2.0, 300, 0.99);
        if (!A.empty() && cv::countNonZero(inl) >= int(a.size()) * 30 / 100) {
            const cv::Matx33d S = Homography::pictureScale(0.5);
            const cv::Matx23d a23(A);
            motionCache->H = S.inv() * cv::Matx33d(a23(0, 0), a23(0, 1), a23(0, 2), a23(1, 0), a23(1, 1), a23(1, 2), 0, 0, 1) * S;
        } else {
            // Smeared or mostly flat: the shift alone is still a fair guess.
            motionCache->H = cv::Matx33d(1, 0, motionCache->shift.x, 0, 1, motionCache->shift.y, 0, 0, 1);
        }
        return *motionCache;
    }

    // Share of the page inside the picture under H (0 when behind the camera or folded).
    static double visibleShare(const ImageTarget& t, const cv::Matx33d& H, cv::Size size) {
        if (!Homography::plausible(H, t.geometry().masterCorners(), 1)) return 0;
        const auto q = Homography::apply(H, t.geometry().masterCorners());
        std::vector<cv::Point2f> quad, rect = {{-0.5f, -0.5f}, {size.width - 0.5f, -0.5f}, {size.width - 0.5f, size.height - 0.5f}, {-0.5f, size.height - 0.5f}}, inside;
        for (const auto& p : q) quad.emplace_back(float(p.x), float(p.y));
        const double full = std::abs(cv::contourArea(quad));
        if (!(full > 1)) return 0;
        if (cv::contourArea(quad, true) > 0) std::reverse(quad.begin(), quad.end());
        return std::clamp(cv::intersectConvexConvex(quad, rect, inside, true) / full, 0.0, 1.0);
    }

    // Streak for verifying new candidates in this frame.
    cv::Point2d candidateBlur() {
        const cv::Point2d m = pictureMotion().shift;
        return cv::norm(m) > 3 ? m * exposure : cv::Point2d();
    }

    // Lost pages move with the desk; one that comes back into view is checked where it should
    // be, before any detection, so it is found again at once, even while only partly in view.
    static constexpr int kGhostFrames = 150;
    void followGhosts(cv::Size size) {
        ghosts.resize(tracks.size());
        for (size_t id = 0; id < ghosts.size(); ++id) {
            Ghost& g = ghosts[id];
            if (!g.active) continue;
            if (tracks[id].active || ++g.age > kGhostFrames) {
                g = Ghost{};
                continue;
            }
            const auto& pm = pictureMotion();
            if (!pm.H) {
                if (++g.unknown > 3) g = Ghost{};  // the guess has gone stale
                continue;
            }
            g.unknown = 0;
            g.H = *pm.H * g.H;
            const ImageTarget& t = db.target(int(id));
            const double before = g.share;
            g.share = visibleShare(t, g.H, size);
            if (g.share < 0.2) continue;
            const cv::Point2d m = pm.shift;
            startTrack(t, g.H, false, cv::norm(m) > 3 ? m * exposure : cv::Point2d(), true, g.share > before);
        }
    }

    // Matches pooled over the last frames for the targets still missing.
    void poolMatches(const std::vector<bool>& want) {
        pools.resize(tracks.size());
        const auto& pm = pictureMotion();
        for (size_t id = 0; id < pools.size(); ++id) {
            MatchPool& pool = pools[id];
            if (tracks[id].active || id >= want.size() || !want[id] || !pm.H) {
                pool.frames.clear();
                continue;
            }
            const cv::Matx33d M = *pm.H;
            for (auto& f : pool.frames)
                for (auto& p : f.picture) {
                    const cv::Point2d q = Homography::apply(M, cv::Point2d(p));
                    p = cv::Point2f(float(q.x), float(q.y));
                }
            pool.frames.push_back(detector.lastMatches(int(id)));
            if (pool.frames.size() > kPoolFrames) pool.frames.pop_front();
            if (pool.frames.size() < 2) continue;
            std::vector<cv::Point2f> src, dst;
            std::vector<int> from;
            for (size_t f = 0; f < pool.frames.size(); ++f) {
                src.insert(src.end(), pool.frames[f].master.begin(), pool.frames[f].master.end());
                dst.insert(dst.end(), pool.frames[f].picture.begin(), pool.frames[f].picture.end());
                from.insert(from.end(), pool.frames[f].master.size(), int(f));
            }
            const ImageTarget& t = db.target(int(id));
            // Agreement across frames, not one frame's chance matches.
            auto acrossFrames = [&](const std::vector<uchar>& inl) {
                std::vector<int> perFrame(pool.frames.size());
                for (size_t i = 0; i < inl.size(); ++i) perFrame[size_t(from[i])] += inl[i];
                return std::count_if(perFrame.begin(), perFrame.end(), [](int n) { return n >= 3; }) >= 2;
            };
            std::vector<uchar> inl;
            std::optional<cv::Matx33d> found;
            bool rough = false;
            if (src.size() >= 14) {
                const cv::Mat H = cv::findHomography(src, dst, cv::RHO, 5.0, inl, 2000, 0.995);
                if (!H.empty() && cv::countNonZero(inl) >= 14 && acrossFrames(inl) && Homography::plausible(cv::Matx33d(H), t.geometry().masterCorners(), 400))
                    found = cv::Matx33d(H);
            }
            // Matches on a strip of a page coming into view: a similarity holds where a homography runs wild.
            if (!found) {
                found = TargetDetector::similarityFit(src, dst, t.geometry().masterCorners(), 6.0, 10, &inl);
                if (found && !acrossFrames(inl)) found.reset();
                rough = true;
            }
            if (!found) continue;
            startTrack(t, *found, true, candidateBlur(), false, false, rough);
            if (tracks[id].active) pool.frames.clear();
        }
    }

    // Ghosts in view, as priors for the detector.
    std::vector<std::optional<cv::Matx33d>> ghostPriors(cv::Size size) const {
        std::vector<std::optional<cv::Matx33d>> out(ghosts.size());
        for (size_t id = 0; id < ghosts.size(); ++id)
            if (ghosts[id].active && !tracks[id].active && visibleShare(db.target(int(id)), ghosts[id].H, size) > 0.05) out[id] = ghosts[id].H;
        return out;
    }

    std::vector<bool> untracked() const {
        std::vector<bool> want(tracks.size());
        for (size_t i = 0; i < tracks.size(); ++i) want[i] = !tracks[i].active;
        return want;
    }

    // The picture's brightest channel, its half size and the flow pyramid of this frame.
    void preparePicture(const cv::Mat& frame) {
        brightestChannel(frame, grey);
        cv::resize(grey, small, cv::Size(grey.cols / 2, grey.rows / 2), 0, 0, cv::INTER_AREA);
        pyramid.clear();
        cv::buildOpticalFlowPyramid(small, pyramid, kFlowWindow, kFlowLevels);
    }

    // Under a long streak a fit to a smeared sliver goes astray easily (a bent page, 20-300 px off
    // at its far corners). The page lies on the desk, so a followed pose must lie within 5 % of
    // the picture's width of where the desk's motion carried the last one, and show at least the
    // fifth of the page from which a lost page is looked for again.
    bool believable(const ImageTarget& t, const cv::Matx33d& H, const cv::Matx33d& last, cv::Point2d blur) {
        if (cv::norm(blur) <= 12) return true;
        if (visibleShare(t, H, grey.size()) < 0.2) return false;
        const auto& pm = pictureMotion();
        if (!pm.H) return true;
        const auto a = Homography::apply(H, t.geometry().masterCorners()), b = Homography::apply(*pm.H * last, t.geometry().masterCorners());
        for (size_t i = 0; i < 4; ++i)
            if (cv::norm(a[i] - b[i]) > 0.05 * grey.cols) return false;
        return true;
    }

    // The streak as the picture shows it: patches smeared along `blur` scaled a little shorter
    // and longer are compared with the picture where `H` puts the page, and the best scale (a
    // parabola through the best and its neighbours, at most two steps either way) scales `blur`.
    // A streak extrapolated from the motion of the frames before is a third of the one drawn as
    // a swing starts (the speed jumps within the frame) and too long as it ends; the smear
    // itself tells. Long patches: a 13-px one holds too little of a long smear to judge it by.
    cv::Point2d measuredStreak(const ImageTarget& t, const cv::Matx33d& H, cv::Point2d blur) const {
        constexpr double kStep = 1.25;
        auto score = [&](int k) { return smearFollower.align(grey, t, H, {2}, blur * std::pow(kStep, k), 30).meanScore; };
        int best = 0;
        double at = score(0), below = score(-1), above = score(1);
        while (above > at && above >= below && best < 2) below = at, at = above, above = score(++best + 1);
        while (below > at && below > above && best > -2) above = at, at = below, below = score(--best - 1);
        // Patches that hardly match where H puts them (a lost page, a wrong guess) judge nothing.
        if (!(at >= 0.6)) return blur;
        const double d = below - 2 * at + above;
        const double off = d < 0 ? std::clamp(0.5 * (below - above) / d, -0.5, 0.5) : 0.0;
        return blur * std::pow(kStep, best + off);
    }

    // Follows the tracked page `id` into this frame, or lets it go (kept as a ghost).
    void followTrack(size_t id) {
        Track& tr = tracks[id];
        const ImageTarget& t = db.target(int(id));
        cv::Matx33d guess = tr.H;
        cv::Point2d motion;
        if (const auto m = flow(prevPyramid, pyramid, tr.points)) {
            guess = *m * tr.H;
            motion = meanMotion(*m, tr.points);
        } else if (const auto& pm = pictureMotion(); pm.H) {
            // The page's own points lost (most of them leaving the picture, say): it still moves
            // with the desk. Left where it was, a page moving fast is searched for too near and
            // its streak guessed backwards.
            guess = *pm.H * tr.H;
            motion = meanMotion(*pm.H, tr.points);
        }
        // The streak is drawn at this frame's speed: half a frame on from the mean motion.
        const cv::Point2d speed = motion + 0.5 * (motion - tr.motion);
        // Past 12 px, or past 8 while the speed changes fast, the extrapolated streak is worth
        // measuring on the picture (see measuredStreak); short, steady streaks are left alone.
        const bool unsteady = cv::norm(motion - tr.motion) > 0.25 * cv::norm(motion);
        tr.motion = motion;
        // Fast motion smears the picture: match patches smeared by the same streak. How long
        // the shutter stays open is learnt by probing a little shorter and longer streaks.
        // Short streaks differ too little to tell; a probe moves the guess a step, and only
        // when it wins clearly, so that one noisy frame does not throw it about.
        if (cv::norm(speed) > 8 && ++tr.sinceProbe >= 2) {
            tr.sinceProbe = 0;
            double here = -1, best = -1, bestExposure = tr.exposure;
            for (double e : {tr.exposure, tr.exposure - 0.2, tr.exposure + 0.2}) {
                if (e < 0 || e > 1.0) continue;
                const double sc = aligner.align(grey, t, guess, {2}, speed * e, 16).meanScore;
                if (e == tr.exposure) here = sc;
                if (sc > best) best = sc, bestExposure = e;
            }
            if (best > here + 0.01) tr.exposure = std::clamp(tr.exposure + (bestExposure > tr.exposure ? 0.1 : -0.1), 0.0, 1.0);
        }
        cv::Point2d blur = cv::norm(speed) > 1 ? speed * tr.exposure : cv::Point2d();
        if (cv::norm(blur) > 12 || (cv::norm(blur) > 8 && unsteady)) blur = measuredStreak(t, guess, blur);
        const int wide = std::clamp(int(std::ceil(cv::norm(motion) * 0.4)), 3, 10);
        // Smeared patches cost more and say less: fewer of them.
        // Coarse to fine in halves; a long streak broadens the peaks along it, so its last pass
        // keeps radius 2 (at 1 most peaks fall on the search's edge and are dropped).
        std::vector<int> radii{wide};
        if (wide > 5) radii.push_back(wide / 2);
        radii.push_back(2);
        if (cv::norm(blur) > 4) radii.push_back(cv::norm(blur) > 16 ? 2 : 1);
        const auto r = (cv::norm(blur) > 12 ? smearFollower : follower).align(grey, t, guess, radii, blur, cv::norm(blur) > 4 ? 60 : 0);
        if (keepsTrack(r) && believable(t, r.H, tr.H, blur)) {
            tr.H = r.H;
            tr.points = r.picturePoints;
            exposure = tr.exposure;
        } else {
            ghosts.resize(tracks.size());
            ghosts[id] = Ghost{true, tr.H, 0, 0, visibleShare(t, tr.H, grey.size())};  // the previous frame's place, carried on below
            tr = Track{};
        }
    }

    // While the camera pans, a page coming into view for the first time shows a smeared strip
    // on the side the desk comes in from, too little for the half-size pass: that side is
    // looked at in full size as well, for the pages still missing.
    static constexpr double kPanPx = 8;
    void lookAtTheEnteringSide(cv::Size size) {
        const std::vector<bool> rest = untracked();
        if (std::find(rest.begin(), rest.end(), true) == rest.end()) return;
        const cv::Point2d m = pictureMotion().shift;
        if (!(cv::norm(m) > kPanPx)) return;
        const int w = size.width * 2 / 5, h = size.height * 2 / 5;
        cv::Rect strip;
        if (std::abs(m.x) >= std::abs(m.y)) strip = m.x < 0 ? cv::Rect(size.width - w, 0, w, size.height) : cv::Rect(0, 0, w, size.height);
        else strip = m.y < 0 ? cv::Rect(0, size.height - h, size.width, h) : cv::Rect(0, 0, size.width, h);
        const auto candidates = detector.detectEntering(grey, rest, strip);
        if (candidates.empty()) return;
        const cv::Point2d blur = candidateBlur();
        for (const auto& c : candidates) startTrack(db.target(c.id), c.H, true, blur, false, false, true);
    }

    // Looks for the pages not tracked: on the worker (taking up what it found meanwhile) or here.
    void lookForTheRest(cv::Size frameSize) {
        const std::vector<bool> want = untracked();
        const bool anyWanted = std::find(want.begin(), want.end(), true) != want.end();
        if (worker) {
            if (auto res = worker->take()) {
                const cv::Point2d blur = res->candidates.empty() ? cv::Point2d() : candidateBlur();
                for (const auto& c : res->candidates) {
                    if (tracks[size_t(c.id)].active) continue;
                    const ImageTarget& t = db.target(c.id);
                    cv::Matx33d guess = c.H;
                    if (const auto m = flow(jobPyramid, pyramid, projectedPoints(t, c.H, frameSize))) guess = *m * c.H;
                    startTrack(t, guess, c.fromHalfSize, blur, false, false, c.rough);
                }
            }
            if (anyWanted && worker->idle()) {
                jobPyramid = pyramid;
                worker->submit(grey.clone(), untracked(), frameNo);
            }
        } else if (anyWanted) {
            const auto td = Clock::now();
            const auto candidates = detector.detect(grey, want, small, ghostPriors(frameSize));
            const cv::Point2d blur = candidates.empty() ? cv::Point2d() : candidateBlur();
            for (const auto& c : candidates) startTrack(db.target(c.id), c.H, c.fromHalfSize, blur, false, false, c.rough);
            poolMatches(want);
            lookAtTheEnteringSide(frameSize);
            stats.detectionRan = true;
            stats.detectionMs = msSince(td);
        }
    }

    // The tracked pages with their poses; a page whose pose cannot be made is dropped.
    std::vector<TargetObservation> observations(const CameraIntrinsics& kf) {
        std::vector<TargetObservation> out;
        for (size_t id = 0; id < tracks.size(); ++id) {
            Track& tr = tracks[id];
            if (!tr.active) continue;
            const ImageTarget& t = db.target(int(id));
            const auto pose = t.geometry().poseFromHomography(tr.H, kf);
            if (!pose) {
                tr = Track{};
                continue;
            }
            out.push_back({int(id), t.name(), tr.H, Homography::apply(tr.H, t.geometry().masterCorners()), *pose});
        }
        return out;
    }

    std::vector<TargetObservation> process(const cv::Mat& frame, double) {
        const auto t0 = Clock::now();
        stats = FrameStats{};
        ++frameNo;
        tracks.resize(db.size());
        ghosts.resize(db.size());
        motionCache.reset();
        const CameraIntrinsics kf = (frame.cols == k.width && frame.rows == k.height) ? k : k.scaled(double(frame.cols) / k.width);

        preparePicture(frame);
        stats.prepareMs = msSince(t0);

        const auto tf = Clock::now();
        for (size_t id = 0; id < tracks.size(); ++id)
            if (tracks[id].active) followTrack(id);
        // Pages that were lost a moment ago are looked for where the desk has carried them.
        if (std::any_of(ghosts.begin(), ghosts.end(), [](const Ghost& g) { return g.active; })) followGhosts(frame.size());
        stats.followMs = msSince(tf);

        lookForTheRest(frame.size());
        std::swap(prevPyramid, pyramid);

        std::vector<TargetObservation> out = observations(kf);
        stats.tracked = int(out.size());
        stats.totalMs = msSince(t0);
        return out;
    }
};

PlanarTracker::PlanarTracker(const ImageTargetDatabase& db, const CameraIntrinsics& k) : PlanarTracker(db, k, Options{}) {}
PlanarTracker::PlanarTracker(const ImageTargetDatabase& db, const CameraIntrinsics& k, Options o)
    : impl_(std::make_unique<Impl>(db, k, o)) {}
PlanarTracker::~PlanarTracker() = default;

std::vector<TargetObservation> PlanarTracker::process(const cv::Mat& frameBgr, double timestamp) {
    if (frameBgr.empty() || frameBgr.type() != CV_8UC3) return {};
    return impl_->process(frameBgr, timestamp);
}

void PlanarTracker::reset() {
    for (auto& t : impl_->tracks) t = Impl::Track{};
    for (auto& g : impl_->ghosts) g = Impl::Ghost{};
    for (auto& p : impl_->pools) p.frames.clear();
    impl_->prevPyramid.clear();
}

void PlanarTracker::setIntrinsics(const CameraIntrinsics& k) { impl_->k = k; }
const CameraIntrinsics& PlanarTracker::intrinsics() const { return impl_->k; }
const PlanarTracker::FrameStats& PlanarTracker::lastStats() const { return impl_->stats; }

}  // namespace pagepop::platform

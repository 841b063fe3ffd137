// Page tracking on generated 1280x720 sequences with ground truth: accuracy, robustness and
// cost of the planar tracker beside a plain detect-every-frame ORB + RANSAC baseline, on one
// core. Prints one table of figures per run, then the per-frame micro benchmarks.
#include "platform/tracker/BrightestChannel.hpp"
#include "platform/tracker/HammingMatcher.hpp"
#include "platform/tracker/TargetDetector.hpp"
#include "content/ColouringSimulator.hpp"
#include "platform/tracker/Homography.hpp"
#include "platform/tracker/ImageTargetDatabase.hpp"
#include "platform/tracker/PlanarTracker.hpp"
#include "content/SequenceGenerator.hpp"
#include "content/TrackingScore.hpp"

#include <benchmark/benchmark.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

using namespace pagepop::platform;

namespace {

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// The plain methods: features on the grey picture every frame, ratio test, RANSAC homography.
// ORB (1000 features) is the usual fast choice; SIFT the usual accurate one.
class Baseline {
public:
    enum class Kind { Orb, Sift };
    Baseline(const cv::Mat& master, Kind kind)
        : feat_(kind == Kind::Orb ? cv::Ptr<cv::Feature2D>(cv::ORB::create(1000)) : cv::Ptr<cv::Feature2D>(cv::SIFT::create())),
          matcher_(kind == Kind::Orb ? cv::NORM_HAMMING : cv::NORM_L2) {
        cv::Mat grey;
        cv::cvtColor(master, grey, cv::COLOR_BGR2GRAY);
        feat_->detectAndCompute(grey, cv::noArray(), kps_, desc_);
        corners_ = {cv::Point2d(-0.5, -0.5), {master.cols - 0.5, -0.5}, {master.cols - 0.5, master.rows - 0.5}, {-0.5, master.rows - 0.5}};
    }
    std::optional<cv::Matx33d> homography(const cv::Mat& frame) {
        cv::Mat g, d;
        std::vector<cv::KeyPoint> k;
        cv::cvtColor(frame, g, cv::COLOR_BGR2GRAY);
        feat_->detectAndCompute(g, cv::noArray(), k, d);
        if (d.rows < 10) return std::nullopt;
        std::vector<std::vector<cv::DMatch>> knn;
        matcher_.knnMatch(d, desc_, knn, 2);
        std::vector<cv::Point2f> a, b;
        for (const auto& m : knn)
            if (m.size() == 2 && m[0].distance < 0.75f * m[1].distance) a.push_back(kps_[size_t(m[0].trainIdx)].pt), b.push_back(k[size_t(m[0].queryIdx)].pt);
        if (a.size() < 10) return std::nullopt;
        std::vector<uchar> inl;
        const cv::Mat H = cv::findHomography(a, b, cv::RANSAC, 5.0, inl);
        if (H.empty() || cv::countNonZero(inl) < 10 || !Homography::plausible(cv::Matx33d(H), corners_, 400)) return std::nullopt;
        return cv::Matx33d(H);
    }
    std::optional<std::array<cv::Point2d, 4>> process(const cv::Mat& frame) {
        const auto H = homography(frame);
        if (!H) return std::nullopt;
        return Homography::apply(*H, corners_);
    }

private:
    cv::Ptr<cv::Feature2D> feat_;
    cv::BFMatcher matcher_;
    cv::Mat desc_;
    std::vector<cv::KeyPoint> kps_;
    std::array<cv::Point2d, 4> corners_;
};

struct Figures {
    TrackingScore score;
    double totalMs = 0;
    int frames = 0;
    double trackMs = 0;
    int trackFrames = 0;
    double detectMs = 0;
    int detectFrames = 0;
    std::vector<double> trackTimes;
    double prepareMs = 0, followMs = 0;  // parts of the tracking frames
    // Entries into view: the first frames of stretches in which 30% of the page is in the
    // picture (hand aside), and how many of them were reported at once.
    int entries = 0, foundAtOnce = 0, maxDelay = 0;
    // Partial views (30-50% of the page in the picture, hand aside): how many, how many within 5 px.
    int partial = 0, partialWithin = 0;
};

struct Run {
    std::string name;
    Figures ours, base, sift;
};

// PAGEPOP_BENCH_BASELINES=0 skips ORB and SIFT (a quicker run of the tracker alone).
bool baselines() {
    const char* e = std::getenv("PAGEPOP_BENCH_BASELINES");
    return !e || std::string(e) != "0";
}

// PAGEPOP_BENCH_ENTRIES=1 prints each entry into view: when, how much was in view, how fast the
// page moved, and when and at what share it was first reported.
bool entryLog() { return std::getenv("PAGEPOP_BENCH_ENTRIES") != nullptr; }

// Every k-th frame for SIFT, which costs a few hundred ms per frame.
int siftStride() {
    const char* e = std::getenv("PAGEPOP_BENCH_SIFT_STRIDE");
    return e ? std::max(1, std::atoi(e)) : 5;
}

// The picture a straight streak (px) was drawn over, estimated back by a Wiener filter with
// noise-to-signal ratio `nsr`: what deblurring along a known streak could give at best.
cv::Mat deblurStreak(const cv::Mat& src, cv::Point2d streak, double nsr) {
    const int pad = int(std::ceil(cv::norm(streak) / 2)) + 2;
    const int w = cv::getOptimalDFTSize(src.cols + 2 * pad), h = cv::getOptimalDFTSize(src.rows + 2 * pad);
    cv::Mat padded, G;
    cv::copyMakeBorder(src, padded, pad, h - src.rows - pad, pad, w - src.cols - pad, cv::BORDER_REFLECT);
    padded.convertTo(padded, CV_32F);
    cv::dft(padded, G, cv::DFT_COMPLEX_OUTPUT);
    // A centred line passes sinc(θ/2) of each frequency, θ its phase along the streak.
    for (int y = 0; y < h; ++y) {
        auto* row = G.ptr<cv::Vec2f>(y);
        for (int x = 0; x < w; ++x) {
            const double half = CV_PI * ((x <= w / 2 ? x : x - w) * streak.x / w + (y <= h / 2 ? y : y - h) * streak.y / h);
            const double H = std::abs(half) < 1e-6 ? 1.0 : std::sin(half) / half;
            row[x] *= float(H / (H * H + nsr));
        }
    }
    cv::Mat out, result;
    cv::dft(G, out, cv::DFT_INVERSE | cv::DFT_SCALE | cv::DFT_REAL_OUTPUT);
    out(cv::Rect(pad, pad, src.cols, src.rows)).convertTo(result, CV_8U);
    return result;
}

SequenceOptions sequence(Scenario s, std::uint64_t seed, int frames) {
    SequenceOptions o;
    o.scenario = s;
    o.seed = seed;
    o.frames = frames;
    o.size = {1280, 720};
    return o;
}

// The page the app ships, coloured by the content tools' own simulator.
GeneratedPage bundledHouse(std::uint64_t seed) {
    GeneratedPage p;
    p.master = cv::imread(std::string(PAGEPOP_SOURCE_DIR) + "/assets/pages/house/print_master.png", cv::IMREAD_COLOR);
    if (p.master.empty()) throw std::runtime_error("bundled page assets/pages/house/print_master.png is missing");
    p.widthMetres = 0.148;
    p.appearance = ColouringSimulator().colour(p.master, seed);
    return p;
}

Run runSequence(Scenario s, std::uint64_t seed, int frames, bool house = false) {
    SequenceOptions o = sequence(s, seed, frames);
    if (house) o.pages.push_back(bundledHouse(seed));
    else if (s == Scenario::Empty) o.pages.push_back(GeneratedPage{});  // the target exists, the desk lacks it
    SequenceGenerator gen(o);
    ImageTargetDatabase db;
    db.add("page", gen.master(), gen.pageWidthMetres() * 1000);
    // PAGEPOP_BENCH_MATCHES=1: the detector's correct matches (within 4 px of the truth) on a
    // smeared picture of a page partly in view, the same deblurred along the true streak, and
    // the same frame rendered sharp: whether the blur is what leaves too few.
    const bool probeMatches = std::getenv("PAGEPOP_BENCH_MATCHES") != nullptr;
    SequenceOptions sharpOpts = o;
    sharpOpts.exposure = 0;
    std::unique_ptr<SequenceGenerator> sharpGen = probeMatches ? std::make_unique<SequenceGenerator>(sharpOpts) : nullptr;
    std::optional<TargetDetector> probe;
    if (probeMatches) probe.emplace(db);
    auto countCorrect = [&](const cv::Mat& greyPic, const PageTruth& pt) {
        const auto mc = db.target(0).geometry().masterCorners();
        std::vector<cv::Point2f> a, b;
        for (int c = 0; c < 4; ++c) a.emplace_back(float(mc[size_t(c)].x), float(mc[size_t(c)].y)), b.emplace_back(float(pt.corners[size_t(c)].x), float(pt.corners[size_t(c)].y));
        const cv::Matx33d Ht(cv::getPerspectiveTransform(a, b));
        (void)probe->detect(greyPic, {true});
        const auto& m = probe->lastMatches(0);
        int ok = 0;
        for (size_t i = 0; i < m.master.size(); ++i) ok += cv::norm(Homography::apply(Ht, cv::Point2d(m.master[i])) - cv::Point2d(m.picture[i])) < 4;
        return cv::format("%d/%zu", ok, m.master.size());
    };
    PlanarTracker tracker(db, gen.intrinsics());
    Baseline baseline(gen.master(), Baseline::Kind::Orb), sift(gen.master(), Baseline::Kind::Sift);
    const int stride = siftStride();
    // PAGEPOP_BENCH_TRACE=FILE: a line per tracker frame (share in view, error, the page's
    // motion, the blur's streak, each corner's offset) to see which frames fail.
    static FILE* trace = std::getenv("PAGEPOP_BENCH_TRACE") ? std::fopen(std::getenv("PAGEPOP_BENCH_TRACE"), "a") : nullptr;
    std::array<cv::Point2d, 4> lastCorners{};
    const bool withBaselines = baselines(), logEntries = entryLog();
    Run run;
    run.name = std::string(house ? "house-" : "") + scenarioName(s);
    cv::Mat frame;
    bool wasIn = false, pendingEntry = false;
    int entryFrame = 0;
    double entryShare = 0, entrySpeed = 0;
    std::optional<std::array<cv::Point2d, 4>> prevCorners;
    for (int i = 0; i < frames; ++i) {
        const FrameTruth truth = gen.render(i, frame);
        const PageTruth& pt = truth.pages.front();
        // Mean corner motion since the previous frame (picture px).
        double speed = 0;
        if (prevCorners)
            for (int c = 0; c < 4; ++c) speed += cv::norm(pt.corners[size_t(c)] - (*prevCorners)[size_t(c)]) / 4;
        prevCorners = pt.corners;
        if (probeMatches && pt.visibleShare > 0.15 && pt.visibleShare < 0.95 && cv::norm(truth.streak) > 4) {
            cv::Mat g, sharp, gs;
            brightestChannel(frame, g);
            (void)sharpGen->render(i, sharp);
            brightestChannel(sharp, gs);
            const cv::Mat d1 = deblurStreak(g, truth.streak, 0.01), d3 = deblurStreak(g, truth.streak, 0.03);
            std::fprintf(stderr, "matches %s frame %d at %.0f%% streak %.1f: blurred %s deblurred(0.01) %s deblurred(0.03) %s sharp %s\n",
                         run.name.c_str(), i, 100 * pt.visibleShare, cv::norm(truth.streak),
                         countCorrect(g, pt).c_str(), countCorrect(d1, pt).c_str(), countCorrect(d3, pt).c_str(), countCorrect(gs, pt).c_str());
        }
        const auto t0 = Clock::now();
        const auto obs = tracker.process(frame, truth.timestamp);
        const double ms = msSince(t0);
        const auto& st = tracker.lastStats();
        Figures& f = run.ours;
        f.totalMs += ms, ++f.frames;
        if (st.detectionRan) f.detectMs += st.detectionMs, ++f.detectFrames;
        else if (!obs.empty()) f.trackMs += ms, ++f.trackFrames, f.trackTimes.push_back(ms), f.prepareMs += st.prepareMs, f.followMs += st.followMs;
        std::optional<std::array<cv::Point2d, 4>> got;
        if (!obs.empty()) got = obs.front().corners;
        f.score.add(pt, got);
        if (logEntries && TrackingScore::inView(pt) && (!got || TrackingScore::cornerRms(*got, pt.corners) > 5))
            std::fprintf(stderr, "\nover 5 px %s frame %d at %.0f%%: %s\n", run.name.c_str(), i, 100 * pt.visibleShare,
                         got ? cv::format("%.1f px off", TrackingScore::cornerRms(*got, pt.corners)).c_str() : "missed");
        if (logEntries && got && pt.visibleShare > 0 && TrackingScore::cornerRms(*got, pt.corners) > 20)
            std::fprintf(stderr, "\nwrong %s frame %d at %.0f%%: %.1f px off\n", run.name.c_str(), i, 100 * pt.visibleShare,
                         TrackingScore::cornerRms(*got, pt.corners));
        const bool clear = pt.occludedShare < 0.05;
        if (clear && pt.visibleShare >= 0.3 && pt.visibleShare < 0.5) {
            ++f.partial;
            f.partialWithin += got && TrackingScore::cornerRms(*got, pt.corners) <= 5;
        }
        // Entry into view: the first frame of a stretch in which 30% of the page is in the
        // picture (hand aside) must already report it.
        const bool in = pt.visibleShare >= 0.3 && clear;
        if (in && !wasIn) {
            ++f.entries;
            pendingEntry = true;
            entryFrame = i;
            entryShare = pt.visibleShare;
            entrySpeed = speed;
        }
        if (pendingEntry && got) {
            const int delay = i - entryFrame;
            if (delay == 0) ++f.foundAtOnce;
            f.maxDelay = std::max(f.maxDelay, delay);
            pendingEntry = false;
            if (logEntries)
                std::fprintf(stderr, "\nentry %s frame %d at %.0f%% moving %.1f px/frame: found %d frames later at %.0f%%, %.2f px off\n",
                             run.name.c_str(), entryFrame, 100 * entryShare, entrySpeed, delay, 100 * pt.visibleShare,
                             TrackingScore::cornerRms(*got, pt.corners));
        }
        if (!in) {
            if (pendingEntry) f.maxDelay = std::max(f.maxDelay, i - entryFrame);
            if (pendingEntry && logEntries)
                std::fprintf(stderr, "\nentry %s frame %d at %.0f%% moving %.1f px/frame: not found before leaving at frame %d\n",
                             run.name.c_str(), entryFrame, 100 * entryShare, entrySpeed, i);
            pendingEntry = false;
        }
        wasIn = in;

        if (withBaselines) {
            const auto t1 = Clock::now();
            const auto b = baseline.process(frame);
            run.base.totalMs += msSince(t1), ++run.base.frames;
            run.base.score.add(pt, b);
            if (i % stride == 0) {
                const auto t2 = Clock::now();
                const auto c = sift.process(frame);
                run.sift.totalMs += msSince(t2), ++run.sift.frames;
                run.sift.score.add(pt, c);
            }
        }
        if (trace) {
            cv::Point2d motion;
            for (size_t c = 0; c < 4; ++c) motion += (pt.corners[c] - lastCorners[c]) * 0.25;
            lastCorners = pt.corners;
            std::fprintf(trace, "%s %d vis %.2f occ %.2f err %.2f det %d ms %.2f motion %.1f %.1f streak %.1f %.1f", run.name.c_str(), i, pt.visibleShare,
                         pt.occludedShare, got ? TrackingScore::cornerRms(*got, pt.corners) : -1.0, int(st.detectionRan), ms, motion.x, motion.y,
                         truth.streak.x, truth.streak.y);
            for (size_t c = 0; got && c < 4; ++c) std::fprintf(trace, " c%zu %.1f,%.1f", c, (*got)[c].x - pt.corners[c].x, (*got)[c].y - pt.corners[c].y);
            std::fprintf(trace, "\n");
            std::fflush(trace);
        }
        std::fprintf(stderr, "\r%s %d/%d", run.name.c_str(), i + 1, frames);
    }
    std::fprintf(stderr, "\n");
    return run;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

void printRuns(const std::vector<Run>& runs) {
    std::printf("\nPage tracking on generated 1280x720 sequences, one core (sift: every %d-th frame)\n", siftStride());
    std::printf("%-13s %-8s %6s %6s %7s %9s %8s %4s %5s %9s %9s %9s %8s %9s\n", "seq", "method", "frames", "inview", "tracked", "median px",
                "<=5px", "FP", "wrong", "ms/frame", "track ms", "detect ms", "found@30%", "partial");
    double oursMs = 0, baseMs = 0;
    int framesWithPage = 0;
    for (const auto& r : runs) {
        for (int m = 0; m < 3; ++m) {
            const Figures& f = m == 0 ? r.ours : m == 1 ? r.base : r.sift;
            if (f.frames == 0) continue;  // baselines not run
            char entries[32] = "-", partial[32] = "-";
            if (m == 0 && f.entries > 0) std::snprintf(entries, sizeof entries, "%d/%d", f.foundAtOnce, f.entries);
            if (m == 0 && f.partial > 0) std::snprintf(partial, sizeof partial, "%d/%d", f.partialWithin, f.partial);
            std::printf("%-13s %-8s %6d %6d %7d %9.3f %8.4f %4d %5d %9.2f %9s %9s %8s %9s\n", r.name.c_str(),
                        m == 0 ? "tracker" : m == 1 ? "orb" : "sift", f.frames, f.score.inViewFrames(), f.score.trackedFrames(),
                        f.score.medianError(), f.score.shareWithin(5), f.score.falsePositives(), f.score.wrongReports(),
                        f.totalMs / std::max(1, f.frames), m == 0 && f.trackFrames ? cv::format("%.2f", f.trackMs / f.trackFrames).c_str() : "-",
                        m == 0 && f.detectFrames ? cv::format("%.2f", f.detectMs / f.detectFrames).c_str() : "-", entries, partial);
        }
        if (r.name != "empty") oursMs += r.ours.totalMs, baseMs += r.base.totalMs, framesWithPage += r.ours.frames;
    }
    if (baseMs > 0)
        std::printf("\nper frame over the sequences with the page: tracker %.2f ms, orb %.2f ms, speed-up %.1fx\n", oursMs / framesWithPage,
                    baseMs / framesWithPage, baseMs / oursMs);
    for (int m = 0; m < 3; ++m) {
        if (m > 0 && baseMs <= 0) break;
        double within = 0, worst = 1;
        int inView = 0, fp = 0, entries = 0, atOnce = 0, partial = 0, partialWithin = 0;
        for (const auto& r : runs) {
            const Figures& f = m == 0 ? r.ours : m == 1 ? r.base : r.sift;
            if (f.score.inViewFrames() > 0) {
                within += f.score.shareWithin(5) * f.score.inViewFrames(), inView += f.score.inViewFrames();
                worst = std::min(worst, f.score.shareWithin(5));
            }
            fp += f.score.falsePositives();
            entries += f.entries, atOnce += f.foundAtOnce, partial += f.partial, partialWithin += f.partialWithin;
        }
        std::printf("%-8s: in-view frames within 5 px %.4f of %d (worst sequence %.4f), false positives %d", m == 0 ? "tracker" : m == 1 ? "orb" : "sift",
                    within / inView, inView, worst, fp);
        if (m == 0)
            std::printf(", found on the first frame with 30%% in view: %d of %d; partial views within 5 px: %d of %d", atOnce, entries, partialWithin,
                        partial);
        std::printf("\n");
    }
    std::vector<double> all;
    double prep = 0, follow = 0;
    for (const auto& r : runs) {
        all.insert(all.end(), r.ours.trackTimes.begin(), r.ours.trackTimes.end());
        prep += r.ours.prepareMs, follow += r.ours.followMs;
    }
    std::printf("tracking frames: median %.2f ms; of the mean %.2f ms, picture preparation %.2f ms, flow and refinement %.2f ms\n\n",
                median(all), std::accumulate(all.begin(), all.end(), 0.0) / all.size(), prep / all.size(), follow / all.size());
}

// Photographs of a flat scene: Debian's opencv-doc ships graf1.png and graf3.png (a wall of
// graffiti photographed from the front and from about 30 degrees aside) with the true
// homography. graf1 is the target; the views are graf3 as photographed, and graf1 as a camera
// would see it from 20 to 70 degrees aside (rendered from the photograph, noise added).
struct PhotoView {
    std::string name;
    cv::Mat picture;
    cv::Matx33d truth;  // target px -> picture px
};

std::vector<PhotoView> photoViews(const cv::Mat& master, const cv::Mat& graf3, const cv::Matx33d& h13) {
    std::vector<PhotoView> out;
    out.push_back({"graf3 photo", graf3, h13});
    const cv::Size size(800, 640);
    const double f = 800, w = master.cols, h = master.rows;
    const cv::Matx33d K(f, 0, (size.width - 1) / 2.0, 0, f, (size.height - 1) / 2.0, 0, 0, 1);
    for (const int deg : {20, 30, 40, 50, 60, 70}) {
        const double a = deg * CV_PI / 180;
        // The plane turned about its vertical axis, its centre on the view axis, one master
        // px a unit, far enough that it fills about 70 % of the picture's width.
        const double dist = f * w / (0.7 * size.width) * std::max(0.55, std::cos(a));
        const cv::Matx33d R(std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a));
        const cv::Matx33d P(R(0, 0), R(0, 1), 0, R(1, 0), R(1, 1), 0, R(2, 0), R(2, 1), dist);
        const cv::Matx33d centre(1, 0, -(w - 1) / 2, 0, 1, -(h - 1) / 2, 0, 0, 1);
        const cv::Matx33d H = K * P * centre;
        cv::Mat src, view;
        cv::GaussianBlur(master, src, cv::Size(), 0.6);
        cv::warpPerspective(src, view, H, size, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(90, 90, 90));
        // A camera's lot: a little defocus, other light (gain and gamma), noise, JPEG.
        cv::GaussianBlur(view, view, cv::Size(), 0.8);
        cv::Mat lut(1, 256, CV_8UC1);
        for (int i = 0; i < 256; ++i) lut.at<uchar>(i) = cv::saturate_cast<uchar>(255 * 0.85 * std::pow(i / 255.0, 1.3) + 10);
        cv::LUT(view, lut, view);
        cv::Mat noise(view.size(), CV_16SC3);
        cv::RNG rng(deg);
        rng.fill(noise, cv::RNG::NORMAL, 0, 3);
        cv::Mat v16;
        view.convertTo(v16, CV_16SC3);
        v16 += noise;
        v16.convertTo(view, CV_8UC3);
        std::vector<uchar> jpeg;
        cv::imencode(".jpg", view, jpeg, {cv::IMWRITE_JPEG_QUALITY, 75});
        view = cv::imdecode(jpeg, cv::IMREAD_COLOR);
        out.push_back({cv::format("graf1 at %d deg", deg), view, H});
        // The photograph taken from 30 degrees, turned on to the same view: its own blur,
        // light and foreshortening stay, the rest of the turn is rendered.
        if (deg >= 40) {
            cv::Mat more;
            cv::warpPerspective(graf3, more, H * h13.inv(), size, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(90, 90, 90));
            out.push_back({cv::format("graf3 to %d deg", deg), more, H});
        }
    }
    return out;
}

void runPhotographs() {
    const char* dirEnv = std::getenv("PAGEPOP_PHOTOS_DIR");
    const std::string dir = dirEnv ? dirEnv : "/usr/share/doc/opencv-doc/examples/data";
    const cv::Mat master = cv::imread(dir + "/graf1.png", cv::IMREAD_COLOR), graf3 = cv::imread(dir + "/graf3.png", cv::IMREAD_COLOR);
    cv::Matx33d h13;
    cv::FileStorage fs(dir + "/H1to3p.xml", cv::FileStorage::READ);
    if (master.empty() || graf3.empty() || !fs.isOpened()) {
        std::printf("photographs: %s/graf1.png, graf3.png, H1to3p.xml not found (apt-get install opencv-doc); skipped\n\n", dir.c_str());
        return;
    }
    cv::Mat hm;
    fs["H13"] >> hm;
    h13 = cv::Matx33d(hm);
    const auto t0 = Clock::now();
    ImageTargetDatabase db;
    db.add("graf", master, 300);
    const double buildMs = msSince(t0);
    const ImageTarget& t = db.target(0);
    const size_t frontBytes = t.keypoints().size() * sizeof(cv::KeyPoint) + t.descriptors().total();
    const size_t obliqueBytes = t.obliqueKeypoints().size() * sizeof(cv::KeyPoint) + t.obliqueDescriptors().total();
    Baseline orb(master, Baseline::Kind::Orb), sift(master, Baseline::Kind::Sift);
    const std::array<cv::Point2d, 4> corners = t.geometry().masterCorners();
    std::printf("Photographs (target graf1 800x640; features: %zu from the front, %zu from oblique views; %.0f KB and %.0f KB in memory; "
                "target built in %.0f ms)\n",
                t.keypoints().size(), t.obliqueKeypoints().size(), frontBytes / 1024.0, obliqueBytes / 1024.0, buildMs);
    std::printf("%-17s %-8s %6s %9s %11s %9s\n", "view", "method", "found", "rms px", "median px", "ms");
    for (const PhotoView& v : photoViews(master, graf3, h13)) {
        const auto truth = Homography::apply(v.truth, corners);
        for (int m = 0; m < 3; ++m) {
            std::optional<std::array<cv::Point2d, 4>> got;
            const auto t1 = Clock::now();
            if (m == 0) {
                PlanarTracker tracker(db, CameraIntrinsics::fromHorizontalFov(60, v.picture.cols, v.picture.rows));
                const auto obs = tracker.process(v.picture, 0);
                if (!obs.empty()) got = obs.front().corners;
            } else {
                got = (m == 1 ? orb : sift).process(v.picture);
            }
            const double ms = msSince(t1);
            double rms = std::nan(""), med = std::nan("");
            if (got) {
                rms = TrackingScore::cornerRms(*got, truth);
                std::vector<double> d;
                for (int c = 0; c < 4; ++c) d.push_back(cv::norm((*got)[size_t(c)] - truth[size_t(c)]));
                std::sort(d.begin(), d.end());
                med = (d[1] + d[2]) / 2;
            }
            std::printf("%-17s %-8s %6s %9.2f %11.2f %9.1f\n", v.name.c_str(), m == 0 ? "tracker" : m == 1 ? "orb" : "sift", got ? "yes" : "no", rms, med, ms);
        }
    }
    std::printf("\n");
}

// Micro benchmarks on one sequence: a tracked frame, a detection, the baseline.
struct Fixture {
    std::unique_ptr<SequenceGenerator> gen;
    ImageTargetDatabase db;
    std::vector<cv::Mat> frames;
    Fixture() {
        gen = std::make_unique<SequenceGenerator>(sequence(Scenario::Smooth, 11, 60));
        db.add("page", gen->master(), gen->pageWidthMetres() * 1000);
        for (int i = 0; i < 20; ++i) {
            cv::Mat f;
            (void)gen->render(i, f);
            frames.push_back(f);
        }
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// One frame tracked, looping over the fixture's 20 frames of a smooth sequence: the steady
// cost with everything warm. Whole sequences cost more (BM_TrackSequence, and the table).
void BM_TrackWarmFrames(benchmark::State& state) {
    Fixture& f = fixture();
    PlanarTracker tracker(f.db, f.gen->intrinsics());
    (void)tracker.process(f.frames[0], 0);
    size_t i = 1;
    int lost = 0;
    for (auto _ : state) {
        const auto obs = tracker.process(f.frames[i], 0);
        if (obs.empty()) ++lost;
        i = i + 1 < f.frames.size() ? i + 1 : 1;
    }
    state.counters["lost"] = lost;
}
BENCHMARK(BM_TrackWarmFrames)->Unit(benchmark::kMillisecond);

// A whole sequence with a fresh tracker each iteration, detections included; frames are drawn
// outside the clock. "ms_per_frame" is the figure to hold against the per-frame goal.
void BM_TrackSequence(benchmark::State& state) {
    const auto scenario = static_cast<Scenario>(state.range(0));
    SequenceGenerator gen(sequence(scenario, 21 + std::uint64_t(state.range(0)), 150));
    ImageTargetDatabase db;
    db.add("page", gen.master(), gen.pageWidthMetres() * 1000);
    cv::Mat frame;
    double trackedMs = 0;
    for (auto _ : state) {
        PlanarTracker tracker(db, gen.intrinsics());
        for (int i = 0; i < gen.frameCount(); ++i) {
            state.PauseTiming();
            (void)gen.render(i, frame);
            state.ResumeTiming();
            const auto t0 = Clock::now();
            benchmark::DoNotOptimize(tracker.process(frame, i / gen.options().fps));
            trackedMs += msSince(t0);
        }
    }
    state.SetLabel(scenarioName(scenario));
    state.counters["ms_per_frame"] = trackedMs / (double(gen.frameCount()) * double(state.iterations()));
}
BENCHMARK(BM_TrackSequence)
    ->Arg(static_cast<int>(Scenario::Smooth))
    ->Arg(static_cast<int>(Scenario::Blur))
    ->Arg(static_cast<int>(Scenario::Enter))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_DetectFrame(benchmark::State& state) {
    Fixture& f = fixture();
    PlanarTracker tracker(f.db, f.gen->intrinsics());
    int found = 0;
    for (auto _ : state) {
        tracker.reset();
        found += !tracker.process(f.frames[5], 0).empty();
    }
    state.counters["found"] = benchmark::Counter(found, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DetectFrame)->Unit(benchmark::kMillisecond);

// A picture without the page: every kind of search runs and finds nothing (the worst case).
void BM_DetectNothing(benchmark::State& state) {
    Fixture& f = fixture();
    SequenceOptions o = sequence(Scenario::Empty, 5, 10);
    o.pages.push_back(GeneratedPage{});
    SequenceGenerator empty(o);
    cv::Mat frame;
    (void)empty.render(3, frame);
    PlanarTracker tracker(f.db, f.gen->intrinsics());
    int found = 0;
    for (auto _ : state) {
        tracker.reset();
        found += !tracker.process(frame, 0).empty();
    }
    state.counters["found"] = benchmark::Counter(found, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DetectNothing)->Unit(benchmark::kMillisecond);

// The same while the camera pans over a desk without the page (about 30 px a frame, before the
// panned-in sequence's page comes into view): the entering side is looked at in full size too.
// Timed: the second of two frames, the first gives the desk's motion.
void BM_DetectNothingPanning(benchmark::State& state) {
    Fixture& f = fixture();
    SequenceGenerator pan(sequence(Scenario::PanIn, 8, 300));
    cv::Mat a, b;
    (void)pan.render(10, a);
    (void)pan.render(11, b);
    PlanarTracker tracker(f.db, f.gen->intrinsics());
    int found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        tracker.reset();
        found += !tracker.process(a, 0).empty();
        state.ResumeTiming();
        found += !tracker.process(b, 1 / 30.0).empty();
    }
    state.counters["found"] = benchmark::Counter(found, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_DetectNothingPanning)->Unit(benchmark::kMillisecond);

void BM_BaselineFrame(benchmark::State& state) {
    Fixture& f = fixture();
    Baseline b(f.gen->master(), Baseline::Kind::Orb);
    int found = 0;
    for (auto _ : state) found += b.process(f.frames[5]).has_value();
    state.counters["found"] = benchmark::Counter(found, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_BaselineFrame)->Unit(benchmark::kMillisecond);

// The picture's 1000 features against a target's 1500 front features or one oblique view's
// 400, with each matching kernel this processor has (0 portable, 1 scalar popcount, 2 AVX2,
// 3 AVX-512).
void BM_HammingMatch(benchmark::State& state) {
    const auto kernel = HammingMatcher::Kernel(state.range(0));
    if (!HammingMatcher::available(kernel)) {
        state.SkipWithError("not on this processor");
        return;
    }
    cv::Mat train(int(state.range(1)), 32, CV_8UC1), query(1000, 32, CV_8UC1);
    cv::RNG rng(5);
    rng.fill(train, cv::RNG::UNIFORM, 0, 256);
    rng.fill(query, cv::RNG::UNIFORM, 0, 256);
    const HammingMatcher matcher(train);
    for (auto _ : state) benchmark::DoNotOptimize(matcher.match(query, kernel));
}
BENCHMARK(BM_HammingMatch)->ArgsProduct({{0, 1, 2, 3}, {1500, 400}})->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    cv::setNumThreads(1);
    const char* framesEnv = std::getenv("PAGEPOP_BENCH_FRAMES");
    const int frames = framesEnv ? std::max(30, std::atoi(framesEnv)) : 300;
    bool sequences = true;
    // A filter asks for chosen micro benchmarks: the long sequence table only when named too.
    for (int i = 1; i < argc; ++i)
        if (const std::string a = argv[i]; a == "--no-sequences" || a.rfind("--benchmark_filter", 0) == 0) sequences = false;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--sequences") sequences = true;
    // PAGEPOP_BENCH_ONLY=panin,whip runs only the named sequences ("photos": the photographs).
    const char* onlyEnv = std::getenv("PAGEPOP_BENCH_ONLY");
    const std::string only = onlyEnv ? "," + std::string(onlyEnv) + "," : "";
    struct Seq {
        Scenario s;
        std::uint64_t seed;
        bool house;
    };
    const Seq all[] = {{Scenario::Smooth, 1, false}, {Scenario::Blur, 2, false},  {Scenario::Hard, 3, false},  {Scenario::Enter, 4, false},
                       {Scenario::Empty, 5, false},  {Scenario::Smooth, 6, true}, {Scenario::Hard, 7, true},   {Scenario::PanIn, 8, false},
                       {Scenario::PanIn, 9, true},   {Scenario::Whip, 10, false}, {Scenario::Tilt, 11, false}, {Scenario::Dim, 12, false}};
    if (sequences) {
        std::vector<Run> runs;
        for (const Seq& q : all) {
            const std::string name = std::string(q.house ? "house-" : "") + scenarioName(q.s);
            if (only.empty() || only.find("," + name + ",") != std::string::npos) runs.push_back(runSequence(q.s, q.seed, frames, q.house));
        }
        if (!runs.empty()) printRuns(runs);
        if (only.empty() || only.find(",photos,") != std::string::npos) runPhotographs();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

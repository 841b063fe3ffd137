#include "platform/ar/BrightestChannel.hpp"
#include "platform/ar/Homography.hpp"
#include "platform/ar/ImageTargetDatabase.hpp"
#include "platform/ar/PatchAligner.hpp"
#include "platform/ar/PlanarTracker.hpp"
#include "platform/ar/SequenceGenerator.hpp"
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>
#include <chrono>
#include <cstdio>
using namespace pagepop::platform;
using Clock = std::chrono::steady_clock;
#define T(name, reps, code) { auto t0 = Clock::now(); for (int r_ = 0; r_ < reps; ++r_) { code; } std::printf("%-28s %8.3f ms\n", name, std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / reps); }
int main() {
    cv::setNumThreads(1);
    SequenceOptions o; o.frames = 60; o.seed = 11;
    SequenceGenerator gen(o);
    ImageTargetDatabase db; db.add("page", gen.master(), 210);
    cv::Mat f0, f1; gen.render(5, f0); auto t1 = gen.render(6, f1);
    PlanarTracker tr(db, gen.intrinsics());
    auto obs = tr.process(f0, 0);
    T("process tracked", 50, obs = tr.process(r_ % 2 ? f0 : f1, 0));
    cv::Mat grey, small; std::vector<cv::Mat> pyr, pyr0;
    T("grey", 50, brightestChannel(f1, grey));
    T("resize", 50, cv::resize(grey, small, cv::Size(640, 360), 0, 0, cv::INTER_AREA));
    T("pyr", 50, pyr.clear(); cv::buildOpticalFlowPyramid(small, pyr, cv::Size(15, 15), 3));
    cv::Mat g0, s0; brightestChannel(f0, g0); cv::resize(g0, s0, cv::Size(640, 360), 0, 0, cv::INTER_AREA); cv::buildOpticalFlowPyramid(s0, pyr0, cv::Size(15, 15), 3);
    PatchAligner al;
    auto r = al.align(g0, db.target(0), obs[0].homography, {2});
    std::vector<cv::Point2f> a, b; std::vector<uchar> st; std::vector<float> err;
    for (size_t i = 0; i < r.picturePoints.size(); i += 1) a.emplace_back((r.picturePoints[i].x + 0.5f) * 0.5f - 0.5f, (r.picturePoints[i].y + 0.5f) * 0.5f - 0.5f);
    std::printf("flow pts %zu\n", a.size());
    T("lk", 50, cv::calcOpticalFlowPyrLK(pyr0, pyr, a, b, st, err, cv::Size(15, 15), 3, cv::TermCriteria(3, 20, 0.03)));
    T("homog flow", 50, cv::findHomography(a, b, cv::RANSAC, 1.0, cv::noArray(), 200, 0.99));
    T("align {4,2}", 50, r = al.align(grey, db.target(0), obs[0].homography, {4, 2}));
    T("align {2}", 50, r = al.align(grey, db.target(0), obs[0].homography, {2}));
    T("align {2} blur", 50, r = al.align(grey, db.target(0), obs[0].homography, {2}, {8, 3}));
    T("probe x3", 50, for (int k = 0; k < 3; ++k) r = al.align(grey, db.target(0), obs[0].homography, {2}, {8, 3}, 16));
    auto k = gen.intrinsics();
    T("pose", 50, (void)db.target(0).geometry().poseFromHomography(obs[0].homography, k));
}

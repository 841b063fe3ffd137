#include "platform/ar/BrightestChannel.hpp"
#include "platform/ar/HammingMatcher.hpp"
#include "platform/ar/ImageTargetDatabase.hpp"
#include "platform/ar/PlanarTracker.hpp"
#include "platform/ar/SequenceGenerator.hpp"
#include "platform/ar/TargetDetector.hpp"
#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>
#include <chrono>
#include <cstdio>
using namespace pagepop::platform;
using Clock = std::chrono::steady_clock;
#define T(name, reps, code) { auto t0 = Clock::now(); for (int r_ = 0; r_ < reps; ++r_) { code; } std::printf("%-28s %8.3f ms\n", name, std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / reps); }
int main() {
    cv::setNumThreads(1);
    SequenceOptions o; o.frames = 60; o.seed = 5; o.scenario = Scenario::Empty; o.pages.push_back(GeneratedPage{});
    SequenceGenerator gen(o);
    ImageTargetDatabase db; db.add("page", gen.master(), 210);
    cv::Mat f; gen.render(10, f);
    cv::Mat grey, half; brightestChannel(f, grey); cv::resize(grey, half, cv::Size(640, 360), 0, 0, cv::INTER_AREA);
    TargetDetector det(db);
    T("detect both", 10, (void)det.detect(grey, {true}, half));
    T("detect half", 10, (void)det.detectAtOneSize(half, {true}));
    T("detect full", 10, (void)det.detectAtOneSize(grey, {true}));
    auto orb = cv::ORB::create(1000, 1.2f, 4, 15, 0, 2, cv::ORB::HARRIS_SCORE, 31, 20);
    std::vector<cv::KeyPoint> k; cv::Mat d;
    T("orb full", 10, orb->detectAndCompute(grey, cv::noArray(), k, d));
    auto orb3 = cv::ORB::create(1000, 1.2f, 3, 15, 0, 2, cv::ORB::HARRIS_SCORE, 31, 20);
    T("orb full 3lv", 10, orb3->detectAndCompute(grey, cv::noArray(), k, d));
    T("orb half", 10, orb->detectAndCompute(half, cv::noArray(), k, d));
    HammingMatcher hm(db.target(0).descriptors());
    std::vector<HammingMatcher::Match> m;
    T("match", 10, m = hm.match(d));
    std::vector<cv::Point2f> a, b;
    for (auto& x : m) if (x.best < 0.8 * x.second) { a.push_back(db.target(0).keypoints()[x.train].pt); b.push_back(k[x.query].pt); }
    std::printf("ratio matches %zu\n", a.size());
    if (a.size() >= 4) T("ransac", 10, (void)cv::findHomography(a, b, cv::RANSAC, 4.0, cv::noArray(), 2000, 0.995));
    {
        auto orbD = cv::ORB::create(1000, 1.2f, 4, 15, 0, 2, cv::ORB::HARRIS_SCORE, 31, 20);
        std::vector<cv::KeyPoint> kk; cv::Mat dd;
        T("orbD full", 10, orbD->detectAndCompute(grey, cv::noArray(), kk, dd));
        T("orbD half", 10, orbD->detectAndCompute(half, cv::noArray(), kk, dd));
        T("orbD full again", 10, orbD->detectAndCompute(grey, cv::noArray(), kk, dd));
        std::printf("full kps %zu\n", kk.size());
        T("match full", 10, m = hm.match(dd));
        a.clear(); b.clear();
        for (auto& x : m) if (x.best < 0.8 * x.second) { a.push_back(db.target(0).keypoints()[x.train].pt); b.push_back(kk[x.query].pt); }
        std::printf("ratio matches full %zu\n", a.size());
        if (a.size() >= 4) T("ransac full", 10, (void)cv::findHomography(a, b, cv::RANSAC, 4.0, cv::noArray(), 2000, 0.995));
        if (a.size() >= 4) T("rho full", 10, (void)cv::findHomography(a, b, cv::RHO, 4.0, cv::noArray(), 2000, 0.995));
        if (a.size() >= 4) T("usac default", 10, (void)cv::findHomography(a, b, cv::USAC_DEFAULT, 4.0, cv::noArray(), 2000, 0.995));
        if (a.size() >= 4) T("usac fast", 10, (void)cv::findHomography(a, b, cv::USAC_FAST, 4.0, cv::noArray(), 2000, 0.995));
        if (a.size() >= 4) T("usac magsac", 10, (void)cv::findHomography(a, b, cv::USAC_MAGSAC, 4.0, cv::noArray(), 2000, 0.995));
    }
    PlanarTracker tr(db, gen.intrinsics());
    T("process empty", 10, (void)tr.process(f, 0));
}

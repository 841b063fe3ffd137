// The tracker on real photographs: a wall of graffiti photographed from the front and from
// about 30 degrees aside, with the true homography between them (tests/fixtures/photos).
#include "support/ArTestSupport.hpp"
#include "platform/tracker/Homography.hpp"
#include "platform/tracker/ImageTargetDatabase.hpp"
#include "platform/tracker/PlanarTracker.hpp"
#include "content/TrackingScore.hpp"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <fstream>
#include <string>

using namespace pagepop::platform;

namespace {

const std::string kDir = std::string(PAGEPOP_TEST_DATA) + "/photos/";

cv::Matx33d readHomography(const std::string& file) {
    std::ifstream in(file);
    cv::Matx33d H;
    for (int i = 0; i < 9; ++i) in >> H.val[i];
    if (!in) throw std::runtime_error("cannot read " + file);
    return H;
}

struct PhotoCase {
    const char* name;
    int degrees;    // 0: the photograph as taken; else turned on to this view
    double maxRms;  // px, at the fixture's 400 x 320
};

class TrackerOnPhotographs : public ::testing::TestWithParam<PhotoCase> {};

// The 30-degree photograph as taken, and turned on further: the turn keeps the photograph's own
// blur and light and foreshortens it as a camera 50 or 60 degrees aside would see it.
TEST_P(TrackerOnPhotographs, FindsTheSceneWithSubPixelCorners) {
    const PhotoCase& c = GetParam();
    const cv::Mat front = cv::imread(kDir + "graf1_half.jpg", cv::IMREAD_COLOR), aside = cv::imread(kDir + "graf3_half.jpg", cv::IMREAD_COLOR);
    ASSERT_FALSE(front.empty());
    ASSERT_FALSE(aside.empty());
    const cv::Matx33d h13 = readHomography(kDir + "graf1_to_graf3_half.txt");
    cv::Mat picture = aside;
    cv::Matx33d truth = h13;
    if (c.degrees > 0) {
        const double a = c.degrees * CV_PI / 180, f = 400, w = front.cols, h = front.rows;
        const cv::Matx33d K(f, 0, (w - 1) / 2, 0, f, (h - 1) / 2, 0, 0, 1);
        const double dist = f * w / (0.7 * w) * std::max(0.55, std::cos(a));
        const cv::Matx33d P(std::cos(a), 0, 0, 0, 1, 0, -std::sin(a), 0, dist);
        truth = K * P * cv::Matx33d(1, 0, -(w - 1) / 2, 0, 1, -(h - 1) / 2, 0, 0, 1);
        cv::warpPerspective(aside, picture, truth * h13.inv(), front.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(90, 90, 90));
    }
    ImageTargetDatabase db;
    db.add("wall", front, 300);
    PlanarTracker tracker(db, CameraIntrinsics::fromHorizontalFov(60, picture.cols, picture.rows));
    const auto obs = tracker.process(picture, 0);
    ASSERT_EQ(obs.size(), 1u) << c.name;
    const auto expected = Homography::apply(truth, db.target(0).geometry().masterCorners());
    EXPECT_LT(TrackingScore::cornerRms(obs[0].corners, expected), c.maxRms) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Views, TrackerOnPhotographs,
                         ::testing::Values(PhotoCase{"photographed30", 0, 1.0}, PhotoCase{"turnedTo50", 50, 2.0},
                                           PhotoCase{"turnedTo60", 60, 3.0}),
                         [](const auto& p) { return std::string(p.param.name); });

// The wall's pieces shuffled: the same colours and strokes, locally even the same features, but
// no view of the wall as a whole. No report.
TEST(TrackerOnPhotographs, ReportsNothingForTheSceneCutUpAndShuffled) {
    const cv::Mat front = cv::imread(kDir + "graf1_half.jpg", cv::IMREAD_COLOR);
    ASSERT_FALSE(front.empty());
    ImageTargetDatabase db;
    db.add("wall", front, 300);
    cv::Mat other(front.size(), front.type());
    const int n = 5, tw = front.cols / n, th = front.rows / n;
    for (int i = 0; i < n * n; ++i) {
        const int j = (i * 7 + 3) % (n * n);  // a fixed shuffle of the tiles
        front(cv::Rect((i % n) * tw, (i / n) * th, tw, th)).copyTo(other(cv::Rect((j % n) * tw, (j / n) * th, tw, th)));
    }
    PlanarTracker tracker(db, CameraIntrinsics::fromHorizontalFov(60, other.cols, other.rows));
    EXPECT_TRUE(tracker.process(other, 0).empty());
}

}  // namespace

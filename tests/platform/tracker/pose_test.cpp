#include "support/ArTestSupport.hpp"
#include "platform/tracker/Homography.hpp"
#include "platform/tracker/PageGeometry.hpp"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <string>

using namespace pagepop::platform;
using namespace pagepop::platform::testing;

namespace {

struct PoseCase {
    std::string name;
    Scenario scenario;
    std::uint64_t seed;
    int frame;
};

void PrintTo(const PoseCase& c, std::ostream* os) { *os << c.name; }

class PoseFromHomography : public ::testing::TestWithParam<PoseCase> {};

// The pose the tracker derives from a homography puts the page's corner objects on the
// printed corners of the picture, and agrees with the camera that made the picture.
TEST_P(PoseFromHomography, CornersProjectOntoThePrintedCorners) {
    const PoseCase& c = GetParam();
    SequenceGenerator gen(smallSequence(c.scenario, c.seed, 300));
    const FrameTruth ft = gen.truth(c.frame);
    const PageTruth& truth = ft.pages.front();
    const CameraIntrinsics k = gen.intrinsics();
    const PageGeometry geo(gen.master().cols, gen.master().rows, gen.pageWidthMetres());

    std::vector<cv::Point2f> from, to;
    for (int i = 0; i < 4; ++i) {
        from.emplace_back(geo.masterCorners()[size_t(i)]);
        to.emplace_back(truth.corners[size_t(i)]);
    }
    const cv::Matx33d H(cv::getPerspectiveTransform(from, to));
    const auto pose = geo.poseFromHomography(H, k);
    ASSERT_TRUE(pose.has_value());

    std::array<cv::Point2d, 4> projected;
    for (int i = 0; i < 4; ++i) projected[size_t(i)] = engineProject(*pose, k, geo.localCorners()[size_t(i)]);
    EXPECT_LT(maxCornerDistance(projected, truth.corners), 0.05);

    // Same pose as the generating camera: rotation and translation.
    for (int r = 0; r < 3; ++r) {
        for (int col = 0; col < 3; ++col) EXPECT_NEAR((*pose)(r, col), truth.pose(r, col), 1e-3) << "R(" << r << "," << col << ")";
        EXPECT_NEAR((*pose)(r, 3), truth.pose(r, 3), 1e-3) << "t(" << r << ")";
    }
    EXPECT_EQ((*pose)(3, 0), 0.f);
    EXPECT_EQ((*pose)(3, 3), 1.f);
}

// Frames of the scripted sequence: upright, far, steep, turned 45 degrees, close, upside down.
INSTANTIATE_TEST_SUITE_P(Views, PoseFromHomography,
                         ::testing::Values(PoseCase{"upright", Scenario::Hard, 3, 0}, PoseCase{"far", Scenario::Hard, 3, 30},
                                           PoseCase{"steep", Scenario::Hard, 3, 90}, PoseCase{"turned", Scenario::Hard, 3, 120},
                                           PoseCase{"close", Scenario::Hard, 3, 150}, PoseCase{"upsideDown", Scenario::Hard, 3, 240}),
                         [](const auto& param) { return param.param.name; });

TEST(PageGeometry, LocalFrameFollowsTheEngineConvention) {
    const PageGeometry geo(1240, 1754, 0.21);
    EXPECT_NEAR(geo.heightMetres(), 0.21 * 1754 / 1240, 1e-12);
    const auto local = geo.localCorners();
    // Top edge toward +z, right edge toward +x, in the x-z plane.
    EXPECT_LT(local[0][0], 0);
    EXPECT_GT(local[0][2], 0);
    EXPECT_GT(local[1][0], 0);
    EXPECT_GT(local[1][2], 0);
    EXPECT_LT(local[3][2], 0);
    for (const auto& c : local) EXPECT_EQ(c[1], 0);
    // Master corners map onto the local corners.
    for (int i = 0; i < 4; ++i) {
        const cv::Vec3d l = geo.localFromMaster(geo.masterCorners()[size_t(i)]);
        EXPECT_NEAR(cv::norm(l - local[size_t(i)]), 0, 1e-12) << i;
    }
}

TEST(PageGeometry, PoseOfAPageFacingTheCameraUpright) {
    // Page straight ahead at 0.5 m, upright on the picture: OpenCV planar frame aligned with the camera.
    const cv::Matx44f pose = PageGeometry::poseFromOpenCv(cv::Matx33d::eye(), {0, 0, 0.5});
    const cv::Matx33f R = pose.get_minor<3, 3>(0, 0);
    EXPECT_NEAR(cv::determinant(R), 1.0, 1e-6);
    // Page y (out of the printed face) points back at the camera (-z); page z (top) points up (+y).
    EXPECT_NEAR(R(2, 1), -1.0, 1e-6);
    EXPECT_NEAR(R(1, 2), 1.0, 1e-6);
    EXPECT_NEAR(R(0, 0), 1.0, 1e-6);
    EXPECT_NEAR(pose(2, 3), 0.5, 1e-6);
    const CameraIntrinsics k = CameraIntrinsics::fromHorizontalFov(60, 640, 360);
    const PageGeometry geo(100, 141, 0.21);
    const auto tl = PageGeometry::project(pose, k, geo.localCorners()[0]);
    const auto br = PageGeometry::project(pose, k, geo.localCorners()[2]);
    EXPECT_LT(tl.x, k.cx);
    EXPECT_LT(tl.y, k.cy);  // the top-left corner is above the centre: picture y grows downward
    EXPECT_GT(br.x, k.cx);
    EXPECT_GT(br.y, k.cy);
}

TEST(PageGeometry, RejectsAHomographyWithThePageBehindTheCamera) {
    const PageGeometry geo(100, 141, 0.21);
    const CameraIntrinsics k = CameraIntrinsics::fromHorizontalFov(60, 640, 360);
    const cv::Matx33d flipped(-1, 0, 0, 0, -1, 0, 0, 0, -1);  // every point at negative depth
    EXPECT_FALSE(geo.poseFromHomography(flipped, k).has_value());
}

TEST(Homography, PlausibleRejectsFoldsMirrorsAndSpecks) {
    const std::array<cv::Point2d, 4> sq = {cv::Point2d{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    EXPECT_TRUE(Homography::plausible(cv::Matx33d::eye(), sq, 100));
    EXPECT_FALSE(Homography::plausible(cv::Matx33d(-1, 0, 200, 0, 1, 0, 0, 0, 1), sq, 100));  // mirrored
    EXPECT_FALSE(Homography::plausible(cv::Matx33d(0.05, 0, 0, 0, 0.05, 0, 0, 0, 1), sq, 100));  // 5 x 5 px
    EXPECT_FALSE(Homography::plausible(cv::Matx33d(1, 0, 0, 0, 1, 0, -0.02, 0, 1), sq, 100));  // corner behind the camera
}

}  // namespace

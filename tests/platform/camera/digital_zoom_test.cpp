/*
 * Checks that the crop, the enlarged picture, the point mapping and the adjusted intrinsics of
 * DigitalZoom all describe the same transform. The crop table pins down the whole-pixel rectangle
 * first. The other tests then compare toZoomed() with what apply() really draws, and with what a
 * projection through the zoomed intrinsics gives.
 */
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "platform/camera/DigitalZoom.hpp"
#include "platform/tracker/PageGeometry.hpp"

namespace {

using namespace pagepop::platform;

struct CropCase {
    cv::Size size;
    int zoom;
    cv::Rect crop;
};

class DigitalZoomCrop : public ::testing::TestWithParam<CropCase> {};

// Sizes and offsets round down: at zoom 3, 640 / 3 gives a width of 213 and (640 - 213) / 2 an
// offset of 213. Zooms below 1 act as 1. A crop never shrinks to nothing: 5 x 3 at zoom 8 keeps
// one pixel, at (2, 1).
TEST_P(DigitalZoomCrop, TakesTheCentreOneOverZoomInWholePixels) {
    const CropCase& c = GetParam();
    EXPECT_EQ(DigitalZoom::crop(c.size, c.zoom), c.crop);
}

INSTANTIATE_TEST_SUITE_P(Sizes, DigitalZoomCrop,
                         ::testing::Values(CropCase{{640, 360}, 1, {0, 0, 640, 360}},
                                           CropCase{{640, 360}, 0, {0, 0, 640, 360}},
                                           CropCase{{640, 360}, -2, {0, 0, 640, 360}},
                                           CropCase{{640, 360}, 2, {160, 90, 320, 180}},
                                           CropCase{{640, 360}, 3, {213, 120, 213, 120}},
                                           CropCase{{1280, 720}, 4, {480, 270, 320, 180}},
                                           CropCase{{5, 3}, 8, {2, 1, 1, 1}}));

// A single bright pixel, zoomed, spreads into a symmetric blob whose centre of mass is where
// toZoomed() says the pixel went: the crop, the rescale and the point mapping agree.
TEST(DigitalZoom, PointsLandWhereTheZoomedPictureShowsThem) {
    // At zoom 3 the crop is 21 x 16, so the real scale is 64 / 21 across but exactly 3 down; a
    // mapping that used the plain zoom factor would drift in x.
    const cv::Size size(64, 48);
    for (int zoom : {2, 3, 4}) {
        // At zoom 4 the crop covers columns 24 to 39 and rows 18 to 29. These dots stay three
        // pixels inside it, so the blob is not cut off at the border, which would shift its centre
        // of mass.
        for (const cv::Point dot : {cv::Point(32, 24), cv::Point(27, 21), cv::Point(36, 26)}) {
            cv::Mat picture(size, CV_8UC3, cv::Scalar::all(0));
            picture.at<cv::Vec3b>(dot) = cv::Vec3b(255, 255, 255);
            cv::Mat zoomed;
            DigitalZoom::apply(picture, zoom, zoomed);
            ASSERT_EQ(zoomed.size(), size);
            cv::Mat grey;
            cv::cvtColor(zoomed, grey, cv::COLOR_BGR2GRAY);
            const cv::Moments m = cv::moments(grey);
            ASSERT_GT(m.m00, 0) << "zoom " << zoom;
            // Pixel centres lie on whole coordinates. Column 32 at zoom 2 has a crop starting at
            // 16, so it lands at (16 + 0.5) * 2 - 0.5 = 32.5, not at 32.
            const cv::Point2d expected = DigitalZoom::toZoomed(cv::Point2d(dot), size, zoom);
            EXPECT_NEAR(m.m10 / m.m00, expected.x, 0.05) << "zoom " << zoom << " dot " << dot;
            EXPECT_NEAR(m.m01 / m.m00, expected.y, 0.05) << "zoom " << zoom << " dot " << dot;
        }
    }
}

// The zoomed intrinsics put a 3D point on the zoomed picture where the point's unzoomed
// projection went, including with an off-centre principal point.
TEST(DigitalZoom, ZoomedIntrinsicsProjectOntoTheZoomedPicture) {
    // Unequal focal lengths and an off-centre principal point make a mix-up of the axes visible.
    CameraIntrinsics k{500, 520, 330.2, 171.7, 640, 360};
    // With an identity pose the points are already in camera coordinates.
    const cv::Matx44f pose = cv::Matx44f::eye();
    for (int zoom : {1, 2, 3, 4}) {
        const CameraIntrinsics kz = DigitalZoom::intrinsics(k, zoom);
        EXPECT_EQ(kz.width, 640);
        EXPECT_EQ(kz.height, 360);
        for (const cv::Vec3d& p : {cv::Vec3d(0.01, 0.02, 0.5), cv::Vec3d(-0.05, 0.03, 0.8), cv::Vec3d(0.0, -0.04, 1.2)}) {
            const cv::Point2d raw = PageGeometry::project(pose, k, p);
            const cv::Point2d want = DigitalZoom::toZoomed(raw, {640, 360}, zoom);
            const cv::Point2d got = PageGeometry::project(pose, kz, p);
            EXPECT_NEAR(got.x, want.x, 1e-6) << "zoom " << zoom;
            EXPECT_NEAR(got.y, want.y, 1e-6) << "zoom " << zoom;
        }
    }
    // The factor is picture size over crop size, 640 / 320 = 2 here. At zoom 3 it would be 640 /
    // 213, slightly more than 3.
    EXPECT_NEAR(DigitalZoom::intrinsics(k, 2).fx, 1000, 1e-9);
    EXPECT_NEAR(DigitalZoom::intrinsics(k, 2).fy, 1040, 1e-9);
}

}  // namespace

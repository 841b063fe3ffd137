/*
 * Checks camera intrinsics, the reduction of a colour picture to its brightest channel, and
 * Hamming matching against OpenCV's brute-force matcher. The intrinsics tests tie field of view,
 * focal length, principal point and text parsing together; the picture tests recompute expected
 * pixels one at a time.
 */
#include "platform/tracker/BrightestChannel.hpp"
#include "platform/tracker/CameraIntrinsics.hpp"
#include "platform/tracker/HammingMatcher.hpp"

#include <gtest/gtest.h>
#include <opencv2/features2d.hpp>

#include <optional>
#include <string>

using namespace pagepop::platform;

namespace {

TEST(CameraIntrinsics, HorizontalFieldOfViewRoundTrips) {
    for (double fov : {40.0, 60.0, 90.0, 120.0}) {
        const auto k = CameraIntrinsics::fromHorizontalFov(fov, 1280, 720);
        EXPECT_NEAR(k.horizontalFovDeg(), fov, 1e-9);
        EXPECT_DOUBLE_EQ(k.fx, k.fy);
        // Pixel centres lie at whole coordinates, so the middle of columns 0 to 1279 is 639.5.
        EXPECT_DOUBLE_EQ(k.cx, 639.5);
        EXPECT_DOUBLE_EQ(k.cy, 359.5);
    }
    // The tangent of 45 degrees is 1, so the focal length is half the width. The round trip alone
    // would miss an error that both conversions share.
    EXPECT_NEAR(CameraIntrinsics::fromHorizontalFov(90, 1280, 720).fx, 640.0, 1e-9);
}

TEST(CameraIntrinsics, ScaledKeepsThePrincipalPointOnTheSameSpot) {
    const auto k = CameraIntrinsics::fromHorizontalFov(60, 1280, 720);
    const auto h = k.scaled(0.5);
    EXPECT_EQ(h.width, 640);
    EXPECT_EQ(h.height, 360);
    // Scaling is about the picture's edge at -0.5: (639.5 + 0.5) * 0.5 - 0.5 = 319.5, where plain
    // halving would give 319.75.
    EXPECT_DOUBLE_EQ(h.cx, 319.5);
    EXPECT_NEAR(h.horizontalFovDeg(), 60, 1e-9);
}

struct ParseCase {
    std::string text;
    std::optional<cv::Vec4d> expected;
};

TEST(CameraIntrinsics, Parse) {
    const ParseCase cases[] = {
        {"1000,1001,640,360", cv::Vec4d(1000, 1001, 640, 360)},
        {"1108.5,1108.5,639.5,359.5", cv::Vec4d(1108.5, 1108.5, 639.5, 359.5)},
        {"1000,1000,640", std::nullopt},
        {"1000,1000,640,360,1", std::nullopt},
        {"0,1000,640,360", std::nullopt},
        {"-5,1000,640,360", std::nullopt},
        {"a,b,c,d", std::nullopt},
        {"1000,,640,360", std::nullopt},
        {"1000x,1000,640,360", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto k = CameraIntrinsics::parse(c.text, 1280, 720);
        // Once both agree on having a value, expected can be dereferenced below whenever k is set.
        ASSERT_EQ(k.has_value(), c.expected.has_value()) << c.text;
        if (!k) continue;
        EXPECT_EQ(cv::Vec4d(k->fx, k->fy, k->cx, k->cy), *c.expected) << c.text;
        EXPECT_EQ(k->width, 1280);
    }
}

// The vectorised rows must match a plain per-pixel maximum, including the tails.
TEST(BrightestChannel, MatchesPerPixelMaximumForAnyWidth) {
    cv::RNG rng(5);
    // For rows taken 16 pixels at a time, 17 and 33 leave one pixel over, 15 and 31 leave fifteen.
    for (int w : {1, 2, 15, 16, 17, 31, 33, 100}) {
        cv::Mat bgr(7, w, CV_8UC3);
        rng.fill(bgr, cv::RNG::UNIFORM, 0, 256);
        cv::Mat out;
        brightestChannel(bgr, out);
        ASSERT_EQ(out.size(), bgr.size());
        for (int y = 0; y < bgr.rows; ++y)
            for (int x = 0; x < w; ++x) {
                const cv::Vec3b p = bgr.at<cv::Vec3b>(y, x);
                ASSERT_EQ(out.at<uchar>(y, x), std::max({p[0], p[1], p[2]})) << "w " << w << " at " << x << "," << y;
            }
        if (w >= 2) {
            cv::Mat half;
            brightestChannelHalf(bgr, half);
            // An odd last row or column is dropped: 7 rows give 3.
            ASSERT_EQ(half.size(), cv::Size(w / 2, 3));
            const auto m = [&](int y, int x) { const cv::Vec3b p = bgr.at<cv::Vec3b>(y, x); return int(std::max({p[0], p[1], p[2]})); };
            // Each pixel's maximum is taken before averaging the 2 x 2 block, and the added 2
            // rounds to nearest: a sum of 10 gives 3, not 2.
            EXPECT_EQ(half.at<uchar>(1, 0), (m(2, 0) + m(2, 1) + m(3, 0) + m(3, 1) + 2) / 4);
        }
    }
}

TEST(BrightestChannel, RegionIsClippedToThePicture) {
    cv::Mat bgr(10, 10, CV_8UC3, cv::Scalar(10, 200, 30));
    cv::Mat out;
    brightestChannel(bgr, cv::Rect(6, 6, 10, 10), out);
    // Columns and rows 6 to 9 are all that remain of the 10 x 10 region.
    EXPECT_EQ(out.size(), cv::Size(4, 4));
    EXPECT_EQ(out.at<uchar>(0, 0), 200);
}

TEST(HammingMatcher, AgreesWithExhaustiveOpenCvMatching) {
    cv::RNG rng(9);
    cv::Mat train(300, 32, CV_8UC1), query(50, 32, CV_8UC1);
    rng.fill(train, cv::RNG::UNIFORM, 0, 256);
    rng.fill(query, cv::RNG::UNIFORM, 0, 256);
    query.row(3).copyTo(train.row(120));  // one exact match
    const auto ours = HammingMatcher(train).match(query);
    std::vector<std::vector<cv::DMatch>> ref;
    cv::BFMatcher(cv::NORM_HAMMING).knnMatch(query, train, ref, 2);
    ASSERT_EQ(ours.size(), ref.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        // Only distances are compared for each query, since tied train rows may be chosen in a
        // different order. OpenCV stores them as floats, but Hamming distances are whole numbers,
        // so the cast loses nothing.
        EXPECT_EQ(ours[i].best, int(ref[i][0].distance)) << i;
        EXPECT_EQ(ours[i].second, int(ref[i][1].distance)) << i;
    }
    EXPECT_EQ(ours[3].train, 120);
    EXPECT_EQ(ours[3].best, 0);
}

}  // namespace

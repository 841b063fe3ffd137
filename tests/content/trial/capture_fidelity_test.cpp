/*
 * Checks the measures that score a capture against a reference, and the geometry that puts a
 * picture on a simulated screen. Seeded noise stands in for pictures, so scores repeat from run to
 * run. The expected values are worked out by hand: a known offset for PSNR, single pixels followed
 * through scaling and mirroring for the screen.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "content/trial/CaptureFidelity.hpp"

namespace pagepop::app {

using namespace pagepop::engine;
namespace {

cv::Mat noise(int seed, int w = 64, int h = 48) {
    cv::Mat m(h, w, CV_8UC3);
    // The upper bound is exclusive, so values run from 20 to 235 and leave room to add a small
    // offset without saturating.
    cv::RNG(seed).fill(m, cv::RNG::UNIFORM, 20, 236);
    return m;
}

TEST(CaptureFidelity, PsnrOfAnEvenOffset) {
    const cv::Mat a = noise(1);
    cv::Mat b = a + cv::Scalar(10, 10, 10);
    // An offset of 10 in every channel makes the root mean square error exactly 10, which gives
    // about 28.13 dB.
    EXPECT_NEAR(CaptureFidelity::psnr(a, b), 20 * std::log10(255.0 / 10.0), 1e-6);
    EXPECT_GT(CaptureFidelity::psnr(a, a), 100.0);
}

TEST(CaptureFidelity, SsimIsOneForTheSamePictureAndTreatsChannelsAlike) {
    const cv::Mat a = noise(2);
    EXPECT_NEAR(CaptureFidelity::ssim(a, a), 1.0, 1e-9);
    // The same disturbance in one channel costs the same whichever channel it is in.
    cv::Mat disturbance(a.size(), CV_8UC1);
    cv::RNG(3).fill(disturbance, cv::RNG::UNIFORM, 0, 40);
    double scores[3];
    for (int c = 0; c < 3; ++c) {
        std::vector<cv::Mat> channels;
        cv::split(a, channels);
        channels[c] = channels[c] - disturbance;
        cv::Mat b;
        cv::merge(channels, b);
        scores[c] = CaptureFidelity::ssim(a, b);
        EXPECT_LT(scores[c], 0.99);
        EXPECT_NEAR(CaptureFidelity::ssim(b, a), scores[c], 1e-12) << "symmetric";
    }
    // The noise differs between channels, so the scores agree only roughly. A score taken on a
    // grey conversion would weigh green far above blue and fail here.
    EXPECT_NEAR(scores[0], scores[1], 0.02);
    EXPECT_NEAR(scores[1], scores[2], 0.02);
}

TEST(CaptureFidelity, RefusesPicturesOfDifferentSizes) {
    // Both pictures have the same number of pixels, so comparing totals would not tell them apart.
    EXPECT_THROW((void)CaptureFidelity::compare(noise(1, 64, 48), noise(1, 48, 64)), std::invalid_argument);
}

TEST(CaptureFidelity, ScreenPointsFollowScaleAndMirrors) {
    struct Case {
        bool h, v;
        Vec2 expected;
    };
    // The first pixel of a 100 x 50 picture on a 200 x 100 screen: its centre is (1, 99).
    for (const Case c : {Case{false, false, {1, 99}}, Case{true, false, {199, 99}}, Case{false, true, {1, 1}},
                         Case{true, true, {199, 1}}}) {
        // The pixel's centre (0.5, 0.5) doubles to (1, 1) from the top-left. Screen y runs upward,
        // so it becomes 100 - 1 = 99, and a horizontal mirror turns x into 200 - 1 = 199.
        const Vec2 p = CaptureFidelity::screenPoint({0, 0}, {100, 50}, 200, 100, c.h, c.v);
        EXPECT_FLOAT_EQ(p.x, c.expected.x) << c.h << c.v;
        EXPECT_FLOAT_EQ(p.y, c.expected.y) << c.h << c.v;
    }
}

TEST(CaptureFidelity, ScreenPictureShowsThePictureAsTheScreenWould) {
    cv::Mat picture(4, 6, CV_8UC3, cv::Scalar(0, 0, 0));
    picture.at<cv::Vec3b>(0, 0) = {10, 20, 30};  // BGR, top-left
    struct Case {
        bool h, v;
        int x, y;  // where the top-left pixel lands in the texture (row 0 at the bottom)
    };
    for (const Case c : {Case{false, false, 0, 3}, Case{true, false, 5, 3}, Case{false, true, 0, 0}, Case{true, true, 5, 0}}) {
        // The screen has the picture's own size, so pixels map one to one and the colour must
        // arrive exactly, with BGR reordered to RGB.
        const Texture t = CaptureFidelity::screenPicture(picture, 6, 4, c.h, c.v);
        EXPECT_EQ(t.getPixel(c.x, c.y), (Color32{30, 20, 10, 255})) << c.h << c.v;
    }
}

TEST(CaptureFidelity, NoIdealCaptureForAnEmptyRegion) {
    const cv::Mat picture = noise(4, 64, 32);
    // Top-left corner at the right edge of the picture.
    const std::array<cv::Point2d, 4> corners{cv::Point2d(63.5, 5), {5, 4}, {4, 28}, {60, 29}};
    EXPECT_EQ(CaptureFidelity::oracle(picture, corners, 64, 32, false, false), nullptr);
    // Same picture and sizes with sound corners, which shows that the corners alone caused the
    // null above.
    const std::array<cv::Point2d, 4> fine{cv::Point2d(5, 5), {58, 4}, {60, 28}, {4, 29}};
    const auto ideal = CaptureFidelity::oracle(picture, fine, 64, 32, false, false);
    ASSERT_NE(ideal, nullptr);
    EXPECT_EQ(ideal->width(), 512);
}

}  // namespace
}  // namespace pagepop::app

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>

#include <opencv2/imgproc.hpp>

#include "app/colouring/CaptureQuality.hpp"
#include "content/trial/CaptureFidelity.hpp"

namespace pagepop::app {
namespace {

using namespace pagepop::engine;

TEST(CaptureQuality, SettingsAreOffByDefaultAndNamedWhenWrong) {
    EXPECT_TRUE(CaptureQuality::fromSettings(Settings::fromString("")).plain());

    const CaptureQuality all = CaptureQuality::fromSettings(Settings::fromString(
        "[capture]\nfilter = \"camera\"\nsharpestWithin = 0.5\nwhiteBalance = true\nliveTexture = true\n"));
    EXPECT_EQ(all.filter, CaptureQuality::Filter::Camera);
    EXPECT_DOUBLE_EQ(all.sharpestWithin, 0.5);
    EXPECT_TRUE(all.whiteBalance);
    EXPECT_TRUE(all.liveTexture);
    EXPECT_FALSE(all.plain());

    for (const char* bad : {"[capture]\nfilter = \"bicubic-secret\"\n", "[capture]\nsharpestWithin = -1\n",
                            "[capture]\nsharpestWithin = 1e300\n"}) {
        SCOPED_TRACE(bad);
        try {
            (void)CaptureQuality::fromSettings(Settings::fromString(bad));
            ADD_FAILURE() << "accepted";
        } catch (const std::exception& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find("capture."), std::string::npos) << what;
            EXPECT_EQ(what.find("bicubic-secret"), std::string::npos) << what;
        }
    }
}

// The camera captures read the picture at the corners' screen positions: going back from the
// screen must land where the screen took the point from, whatever the mirrors.
TEST(CaptureQuality, PicturePointUndoesTheScreensStretchAndMirrors) {
    const cv::Size picture(640, 360);
    const int W = 1280, H = 720;
    for (bool mh : {false, true})
        for (bool mv : {false, true})
            for (const cv::Point2d p : {cv::Point2d(0, 0), cv::Point2d(639, 359), cv::Point2d(123.25, 300.5)}) {
                const Vec2 shown = CaptureFidelity::screenPoint(p, picture, W, H, mh, mv);
                const cv::Point2d back = CaptureQualitySteps::picturePoint(shown, picture, W, H, mh, mv);
                EXPECT_NEAR(back.x, p.x, 1e-3) << mh << mv;
                EXPECT_NEAR(back.y, p.y, 1e-3) << mh << mv;
            }
}

// A page with fine detail, warped onto a tilted quad of a camera picture.
struct TiltedPage {
    cv::Mat page = cv::Mat(400, 300, CV_8UC3);
    cv::Mat picture = cv::Mat(720, 1280, CV_8UC3, cv::Scalar(40, 90, 40));
    std::array<cv::Point2d, 4> corners{cv::Point2d(500.3, 90.6), {870.8, 110.2}, {905.4, 640.7}, {470.1, 610.9}};

    explicit TiltedPage(double blurSigma = 0) {
        for (int y = 0; y < page.rows; ++y)
            for (int x = 0; x < page.cols; ++x)
                page.at<cv::Vec3b>(y, x) = ((x / 6 + y / 6) % 2) ? cv::Vec3b(250, 250, 250) : cv::Vec3b(30, 60, 200);
        const std::array<cv::Point2f, 4> from{cv::Point2f(-0.5f, -0.5f), {299.5f, -0.5f}, {299.5f, 399.5f}, {-0.5f, 399.5f}};
        std::array<cv::Point2f, 4> to;
        for (int i = 0; i < 4; ++i) to[i] = cv::Point2f(float(corners[i].x), float(corners[i].y));
        cv::warpPerspective(page, picture, cv::getPerspectiveTransform(from.data(), to.data()), picture.size(),
                            cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
        if (blurSigma > 0) cv::GaussianBlur(picture, picture, cv::Size(), blurSigma);
    }
    PagePicture view() const { return {&picture, corners}; }
};

TEST(CaptureQuality, TheCameraCaptureStraightensThePageAtItsExactCorners) {
    const TiltedPage t;
    const cv::Mat got = CaptureFidelity::toBgr(*CaptureQualitySteps::fromPicture(t.view()));
    cv::Mat want;
    cv::resize(t.page, want, got.size(), 0, 0, cv::INTER_LINEAR);
    EXPECT_GT(CaptureFidelity::psnr(got, want), 20.0);
    // Upright and not mirrored: the top-left square is crayon, the next one paper.
    EXPECT_LT(got.at<cv::Vec3b>(3, 3)[0], 100);
    EXPECT_GT(got.at<cv::Vec3b>(3, 13)[0], 180);
}

TEST(CaptureQuality, SharpnessFallsWithBlur) {
    const double sharp = CaptureQualitySteps::sharpness(TiltedPage().view());
    const double soft = CaptureQualitySteps::sharpness(TiltedPage(1.5).view());
    const double blurred = CaptureQualitySteps::sharpness(TiltedPage(4).view());
    EXPECT_GT(sharp, soft);
    EXPECT_GT(soft, blurred);
}

TEST(CaptureQuality, GateWaitsForTheWindowAStillPageAndASharpFrame) {
    struct Frame {
        double t, sharpness, motion;
        bool capture;
    };
    const Frame frames[] = {
        {0.0, 50, 0, false},   // just came into view
        {0.3, 100, 0, false},  // sharpest so far, window not over
        {0.6, 95, 3, false},   // window over, but moving
        {0.7, 60, 0, false},   // still, but blurred against the window's best
        {0.8, 92, 0, true},    // still and at least 90 % of the best
    };
    SharpnessGate gate(0.5);
    for (const Frame& f : frames) EXPECT_EQ(gate.observe(f.t, f.sharpness, f.motion), f.capture) << "t " << f.t;
    gate.reset();
    EXPECT_FALSE(gate.observe(5.0, 100, 0)) << "a reset starts the window again";
    EXPECT_TRUE(gate.observe(5.5, 100, 0));
}

TEST(CaptureQuality, WhiteBalanceMakesThePaperWhiteAndKeepsTheCrayonsHue) {
    const int k = PageCapture::kSize;
    // Under a warm lamp: paper (B, G, R) 170, 215, 245 in the left half, a blue crayon on the right.
    Texture colouring(k, k, TextureFormat::RGB24);
    cv::Mat px(k, k, CV_8UC3, colouring.mutablePixels().data());
    px.setTo(cv::Scalar(245, 215, 170));  // stored R, G, B
    px(cv::Rect(k / 2, 0, k / 2, k)).setTo(cv::Scalar(40, 70, 120));
    cv::Mat mask(k, k, CV_8UC1, cv::Scalar(255));  // the whole page is blank on the master
    const auto before = colouring.version();
    CaptureQualitySteps::balanceWhite(colouring, mask);
    EXPECT_GT(colouring.version(), before);
    const cv::Vec3b paper = px.at<cv::Vec3b>(10, 10), crayon = px.at<cv::Vec3b>(10, k - 10);
    for (int c = 0; c < 3; ++c) EXPECT_GE(paper[c], 250) << c;
    EXPECT_GT(crayon[2], crayon[1]);
    EXPECT_GT(crayon[1], crayon[0]) << "the crayon is still blue";

    Texture untouched(k, k, TextureFormat::RGB24);
    const auto version = untouched.version();
    CaptureQualitySteps::balanceWhite(untouched, cv::Mat());
    EXPECT_EQ(untouched.version(), version) << "no mask, no change";
}

}  // namespace
}  // namespace pagepop::app

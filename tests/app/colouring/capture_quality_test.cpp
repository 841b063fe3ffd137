#include <gtest/gtest.h>

#include <algorithm>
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
    EXPECT_EQ(all.liveFrames, 8);
    EXPECT_FALSE(all.plain());

    const CaptureQuality sharp = CaptureQuality::fromSettings(
        Settings::fromString("[capture]\nfilter = \"lanczos\"\nsharpen = 0.3\nliveFrames = 1\n"));
    EXPECT_EQ(sharp.filter, CaptureQuality::Filter::Lanczos);
    EXPECT_TRUE(sharp.fromCamera());
    EXPECT_DOUBLE_EQ(sharp.sharpen, 0.3);
    EXPECT_EQ(sharp.liveFrames, 1);
    EXPECT_FALSE(CaptureQuality::fromSettings(Settings::fromString("[capture]\nsharpen = 0.5\n")).plain());
    EXPECT_EQ(CaptureQuality::fromSettings(Settings::fromString("[capture]\nfilter = \"cubic\"\n")).filter,
              CaptureQuality::Filter::Cubic);

    for (const char* bad : {"[capture]\nfilter = \"bicubic-secret\"\n", "[capture]\nsharpestWithin = -1\n",
                            "[capture]\nsharpestWithin = 1e300\n", "[capture]\nsharpen = 3\n",
                            "[capture]\nliveFrames = 0\n", "[capture]\nliveFrames = 2.5\n"}) {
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

TEST(CaptureQuality, TheCameraCapturesStraightenThePageAtItsExactCorners) {
    const TiltedPage t;
    cv::Mat want;
    cv::resize(t.page, want, cv::Size(PageCapture::kSize, PageCapture::kSize), 0, 0, cv::INTER_CUBIC);
    double averaged = 0;
    for (const auto filter : {CaptureQuality::Filter::Camera, CaptureQuality::Filter::Cubic, CaptureQuality::Filter::Lanczos}) {
        SCOPED_TRACE(static_cast<int>(filter));
        const cv::Mat got = CaptureFidelity::toBgr(*CaptureQualitySteps::fromPicture(t.view(), filter));
        const double psnr = CaptureFidelity::psnr(got, want);
        EXPECT_GT(psnr, 20.0);
        // Upright and not mirrored: the top-left square is crayon, the next one paper.
        EXPECT_LT(got.at<cv::Vec3b>(3, 3)[0], 100);
        EXPECT_GT(got.at<cv::Vec3b>(3, 13)[0], 180);
        // The page is enlarged: one sharp read per pixel keeps more of it than the averaged warp.
        if (filter == CaptureQuality::Filter::Camera)
            averaged = psnr;
        else
            EXPECT_GT(psnr, averaged + 0.5);
    }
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

    EXPECT_EQ(CaptureQualitySteps::paperGains(colouring, mask), cv::Vec3d(1, 1, 1)) << "white paper needs no change";

    Texture untouched(k, k, TextureFormat::RGB24);
    const auto version = untouched.version();
    CaptureQualitySteps::balanceWhite(untouched, cv::Mat());
    EXPECT_EQ(untouched.version(), version) << "no mask, no change";
}

// A small page under a warm lamp bright enough to clip the paper's red: black lines drawn
// anti-aliased on white (the print master), an orange and a blue crayon area, each channel
// scaled by the lamp and cut at 255, as a camera does.
struct WarmLampPage {
    static constexpr int k = PageCapture::kSize;
    static inline const cv::Vec3d lamp{0.67, 0.91, 1.12};  // B, G, R
    cv::Mat truth = cv::Mat(k, k, CV_8UC3, cv::Scalar(255, 255, 255));  // BGR, upright
    cv::Mat mask;
    Texture colouring{k, k, TextureFormat::RGB24};

    WarmLampPage() {
        cv::Mat master(k, k, CV_8UC1, cv::Scalar(255));
        for (int i = 20; i < k; i += 60) {
            cv::line(master, {i, 0}, {i + 35, k}, cv::Scalar(0), 3, cv::LINE_AA);
            cv::line(master, {0, i}, {k, i + 25}, cv::Scalar(0), 3, cv::LINE_AA);
        }
        cv::erode(master > 235, mask, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(7, 7)));
        truth(cv::Rect(40, 300, 150, 150)).setTo(cv::Scalar(60, 150, 205));   // orange
        truth(cv::Rect(300, 60, 150, 150)).setTo(cv::Scalar(200, 120, 70));   // blue
        cv::Mat lines;
        cv::cvtColor(master, lines, cv::COLOR_GRAY2BGR);
        cv::multiply(truth, lines, truth, 1.0 / 255);
        cv::Mat seen, rgb;
        cv::multiply(truth, cv::Scalar(lamp[0], lamp[1], lamp[2]), seen);  // saturating
        cv::cvtColor(seen, rgb, cv::COLOR_BGR2RGB);
        cv::Mat out(k, k, CV_8UC3, colouring.mutablePixels().data());
        cv::flip(rgb, out, 0);
    }
    // The paper mask covers the crayon areas too: the master does not know where the child coloured.
};

TEST(CaptureQuality, WhiteBalanceRemovesAWarmCastWhenThePaperClipsAChannel) {
    WarmLampPage page;
    const double before = CaptureFidelity::meanDeltaE2000(CaptureFidelity::toBgr(page.colouring), page.truth);
    // Stored R, G, B: the paper saturates red, so the paper alone says nothing of red's gain.
    const cv::Vec3d gains = CaptureQualitySteps::paperGains(page.colouring, page.mask);
    EXPECT_NEAR(gains[0], WarmLampPage::lamp[2], 0.02) << "red, from the lines' edges";
    EXPECT_NEAR(gains[1], WarmLampPage::lamp[1], 0.01);
    EXPECT_NEAR(gains[2], WarmLampPage::lamp[0], 0.01);

    CaptureQualitySteps::balanceWhite(page.colouring, page.mask);
    const cv::Mat after = CaptureFidelity::toBgr(page.colouring);
    EXPECT_LT(CaptureFidelity::meanDeltaE2000(after, page.truth), 1.0) << "before " << before;
    for (int c = 0; c < 3; ++c) EXPECT_GE(after.at<cv::Vec3b>(5, 5)[c], 250) << "the paper is white, channel " << c;
    const cv::Rect orange(60, 320, 20, 20), blue(320, 80, 20, 20);  // inside the areas, off the lines
    EXPECT_LT(CaptureFidelity::meanDeltaE2000(after(orange), page.truth(orange)), 1.5);
    EXPECT_LT(CaptureFidelity::meanDeltaE2000(after(blue), page.truth(blue)), 1.5);
}

TEST(CaptureQuality, SharpeningSteepensEdgesAndLeavesFlatAreas) {
    const int k = 64;
    Texture colouring(k, k, TextureFormat::RGB24);
    cv::Mat px(k, k, CV_8UC3, colouring.mutablePixels().data());
    px.setTo(cv::Scalar(60, 60, 60));
    px(cv::Rect(k / 2, 0, k / 2, k)).setTo(cv::Scalar(200, 200, 200));
    cv::GaussianBlur(px, px, cv::Size(), 1.5);
    const cv::Mat before = px.clone();
    const auto version = colouring.version();
    CaptureQualitySteps::sharpen(colouring, 0);
    EXPECT_EQ(colouring.version(), version) << "amount 0 does nothing";

    CaptureQualitySteps::sharpen(colouring, 0.5);
    EXPECT_GT(colouring.version(), version);
    const int row = k / 2;
    EXPECT_EQ(px.at<cv::Vec3b>(row, 4), before.at<cv::Vec3b>(row, 4)) << "flat";
    EXPECT_EQ(px.at<cv::Vec3b>(row, k - 4), before.at<cv::Vec3b>(row, k - 4)) << "flat";
    EXPECT_LT(px.at<cv::Vec3b>(row, k / 2 - 2)[0], before.at<cv::Vec3b>(row, k / 2 - 2)[0]) << "dark side darker";
    EXPECT_GT(px.at<cv::Vec3b>(row, k / 2 + 1)[0], before.at<cv::Vec3b>(row, k / 2 + 1)[0]) << "light side lighter";
}

// Frames of one page with sensor noise of their own.
struct NoisyFrames {
    cv::Mat page = cv::Mat(64, 64, CV_8UC3);
    cv::RNG rng{42};
    NoisyFrames() { rng.fill(page, cv::RNG::UNIFORM, 40, 220); }
    Texture next(const cv::Mat& of) {
        cv::Mat noise(of.size(), CV_16SC3), noisy;
        rng.fill(noise, cv::RNG::NORMAL, 0, 8);
        cv::add(of, noise, noisy, cv::noArray(), CV_8UC3);
        Texture t(of.cols, of.rows, TextureFormat::RGB24);
        noisy.copyTo(cv::Mat(of.rows, of.cols, CV_8UC3, t.mutablePixels().data()));
        return t;
    }
    static cv::Mat of(const Texture& t) {
        return cv::Mat(t.height(), t.width(), CV_8UC3, const_cast<std::uint8_t*>(t.pixels().data())).clone();
    }
};

TEST(CaptureQuality, TheLiveMeanConvergesOnThePageAndStartsOverWhenReset) {
    NoisyFrames frames;
    PageAccumulator mean(8);
    Texture out(64, 64, TextureFormat::RGB24);
    EXPECT_FALSE(mean.writeMean(out)) << "nothing yet";

    const Texture first = frames.next(frames.page);
    mean.add(first);
    ASSERT_TRUE(mean.writeMean(out));
    EXPECT_TRUE(std::ranges::equal(out.pixels(), first.pixels())) << "one frame is its own mean";
    const double single = cv::PSNR(NoisyFrames::of(out), frames.page);
    for (int i = 1; i < 8; ++i) mean.add(frames.next(frames.page));
    ASSERT_TRUE(mean.writeMean(out));
    const double eight = cv::PSNR(NoisyFrames::of(out), frames.page);
    EXPECT_GT(eight, single + 6.0) << "noise falls about as the root of the frames";

    // The page moved: the next frame alone is the mean, nothing of the old page remains.
    cv::Mat other;
    cv::flip(frames.page, other, 1);
    mean.reset();
    EXPECT_EQ(mean.frames(), 0);
    const Texture moved = frames.next(other);
    mean.add(moved);
    ASSERT_TRUE(mean.writeMean(out));
    EXPECT_TRUE(std::ranges::equal(out.pixels(), moved.pixels()));
}

TEST(CaptureQuality, PastItsDepthTheLiveMeanFollowsNewColouring) {
    NoisyFrames frames;
    PageAccumulator mean(4);
    for (int i = 0; i < 20; ++i) mean.add(frames.next(frames.page));
    // The child colours an area: the mean takes it up within a few depths, not only by 1 / frames.
    cv::Mat coloured = frames.page.clone();
    coloured(cv::Rect(0, 0, 32, 32)).setTo(cv::Scalar(30, 30, 200));
    for (int i = 0; i < 16; ++i) mean.add(frames.next(coloured));
    Texture out(64, 64, TextureFormat::RGB24);
    ASSERT_TRUE(mean.writeMean(out));
    const cv::Mat got = NoisyFrames::of(out);
    EXPECT_GT(cv::PSNR(got(cv::Rect(0, 0, 32, 32)), coloured(cv::Rect(0, 0, 32, 32))), 30.0);
    EXPECT_EQ(mean.frames(), 36);
}

}  // namespace
}  // namespace pagepop::app

/*
 * Checks how a page seen on the screen is cut out and straightened into a 512 by 512 texture.
 * Screen corners, with y counted upwards, first become a region in picture coordinates, with y
 * counted downwards; the region and the screen texture then go to PageCapture::straighten. Results
 * are compared with known pixels, with the original page after a simulated tilt, and byte for byte
 * with a plain sequence of OpenCV steps. Textures here store row 0 at the bottom while OpenCV
 * pictures store it at the top, so most steps depend on who has flipped what.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "content/trial/CaptureFidelity.hpp"
#include "app/colouring/PageCapture.hpp"
#include "app/colouring/SwitchTexture.hpp"

namespace pagepop::app {

using namespace pagepop::engine;
namespace {

TEST(PageCapture, RegionTruncatesTowardZeroAfterTurningYDown) {
    struct Case {
        const char* name;
        int W, H;
        ScreenCorners corners;
        CaptureRegion expected;
    };
    // The corners are given as top-left, top-right, bottom-left, bottom-right, while the region
    // numbers its points around the page, so the third corner becomes point 3. In the first row
    // the top-left (100.7, 429.8) becomes (100, 50) because 480 - 429.8 = 50.2, and the extents
    // run to the screen's edges: 640 - 100 = 540 and 480 - 50 = 430.
    const Case cases[] = {
        {"fractionalTopLeft", 640, 480, {{100.7f, 480 - 50.2f}, {600.2f, 470.9f}, {90.99f, 10.5f}, {610, 20.01f}},
         {100, 50, 600, 9, 610, 459, 90, 469, 540, 430}},
        {"wholeScreen", 256, 128, {{0.5f, 127.5f}, {255.5f, 127.5f}, {0.5f, 0.5f}, {255.5f, 0.5f}},
         {0, 0, 255, 0, 255, 127, 0, 127, 256, 128}},
        {"slightlyOffScreenTruncatesToZero", 256, 128, {{-0.5f, 128.4f}, {255, 127}, {1, 1}, {255, 1}},
         {0, 0, 255, 1, 255, 127, 1, 127, 256, 128}},
        {"topLeftBeyondRightEdge", 256, 128, {{300, 100}, {30, 110}, {230, 10}, {20, 20}},
         {300, 28, 30, 18, 20, 108, 230, 118, -44, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Truncation and flooring differ for a corner just off the screen: -0.5 becomes 0 here,
        // where a floor would give -1 and push the region off the screen. The extents are not
        // clamped, so a top-left at x = 300 on a width of 256 gives -44.
        const CaptureRegion r = PageCapture::region(c.corners, c.W, c.H);
        const CaptureRegion& e = c.expected;
        EXPECT_EQ(r.x0, e.x0);
        EXPECT_EQ(r.y0, e.y0);
        EXPECT_EQ(r.x1, e.x1);
        EXPECT_EQ(r.y1, e.y1);
        EXPECT_EQ(r.x2, e.x2);
        EXPECT_EQ(r.y2, e.y2);
        EXPECT_EQ(r.x3, e.x3);
        EXPECT_EQ(r.y3, e.y3);
        EXPECT_EQ(r.extendW, e.extendW);
        EXPECT_EQ(r.extendH, e.extendH);
    }
}

TEST(PageCapture, RegionFitsOnlyWithAPixelOnTheScreen) {
    struct Case {
        int x0, y0, extendW, extendH;
        bool fits;
    };
    // The top-left must be a pixel of the screen, the extents at least 1, and the far edges may
    // touch the screen's end but not pass it: 255 + 1 = 256 fits, 10 + 247 = 257 does not.
    for (const Case c : {Case{0, 0, 256, 128, true}, Case{255, 127, 1, 1, true}, Case{256, 28, 0, 100, false},
                         Case{300, 28, -44, 100, false}, Case{-1, 0, 257, 128, false}, Case{10, 128, 246, 0, false},
                         Case{10, 10, 247, 118, false}}) {
        CaptureRegion r;
        r.x0 = c.x0;
        r.y0 = c.y0;
        r.extendW = c.extendW;
        r.extendH = c.extendH;
        EXPECT_EQ(r.fitsOn(256, 128), c.fits) << c.x0 << "," << c.y0 << " " << c.extendW << "x" << c.extendH;
    }
}

TEST(PageCapture, Vec2toMatVIsOneRowOfTwoFloats) {
    const cv::Mat m = SwitchTexture::vec2toMatV({12.0f, -3.5f});
    EXPECT_EQ(m.rows, 1);
    EXPECT_EQ(m.cols, 2);
    EXPECT_EQ(m.type(), CV_32FC1);
    EXPECT_EQ(m.at<float>(0, 0), 12.0f);
    EXPECT_EQ(m.at<float>(0, 1), -3.5f);
}

// A screen (RGB, row 0 at the bottom) from an upright BGR picture.
Texture screenOf(const cv::Mat& bgr) { return CaptureFidelity::screenPicture(bgr, bgr.cols, bgr.rows, false, false); }

// Neighbouring pixels of noise differ, so a sample taken one pixel off shows up as a wrong colour.
// The fixed seed repeats the same picture in each run, and the upper bound of 256 is exclusive.
cv::Mat noisePicture(int w, int h, int seed) {
    cv::Mat m(h, w, CV_8UC3);
    cv::RNG rng(seed);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
}

TEST(PageCapture, PageAlreadyOnTheRegionIsCutOutAndScaledByNearestSampling) {
    const cv::Mat picture = noisePicture(200, 120, 7);
    CaptureRegion r;
    // The four points are exactly the corners of the region, for example x1 = 50 + 150 = 200, so
    // the warp changes nothing and just the cut and the scaling are under test.
    r.x0 = 50, r.y0 = 20, r.extendW = 150, r.extendH = 100;
    r.x1 = 200, r.y1 = 20, r.x2 = 200, r.y2 = 120, r.x3 = 50, r.y3 = 120;
    const auto result = PageCapture::straighten(screenOf(picture), r);
    ASSERT_EQ(result->width(), 512);
    ASSERT_EQ(result->height(), 512);
    const cv::Mat got = CaptureFidelity::toBgr(*result);
    // Sampling counts rows from the bottom, as the texture stores them.
    int off = 0;
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x) {
            // The rounding direction matters. For y = 5 this gives 506 * 100 / 512 = 98 and
            // picture row 20 + 99 - 98 = 21; counting from the top would give 5 * 100 / 512 = 0
            // and row 20.
            const int fromBottom = (511 - y) * 100 / 512;
            const cv::Vec3b want = picture.at<cv::Vec3b>(20 + 99 - fromBottom, 50 + x * 150 / 512);
            if (got.at<cv::Vec3b>(y, x) != want) ++off;
        }
    EXPECT_EQ(off, 0);
}

TEST(PageCapture, PerspectiveIsUndoneAndThePageComesOutUpright) {
    // A smooth page with a dark mark in its top-left quarter, warped onto a tilted quad.
    cv::Mat page(300, 200, CV_8UC3);
    // Blue grows from left to right and green from top to bottom, so a mirrored or turned result
    // has different colours across the whole page, not just at the mark.
    for (int y = 0; y < page.rows; ++y)
        for (int x = 0; x < page.cols; ++x)
            page.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(x), uchar(y * 255 / 300), uchar(128 + (x + y) % 64));
    cv::rectangle(page, cv::Rect(20, 20, 60, 80), cv::Scalar(0, 0, 0), cv::FILLED);

    const int W = 400, H = 300;
    const std::array<cv::Point2f, 4> pageCorners{cv::Point2f(0, 0), {200, 0}, {200, 300}, {0, 300}};
    // Screen picture coordinates (y down): top-left, top-right, bottom-right, bottom-left.
    const std::array<cv::Point2f, 4> quad{cv::Point2f(90, 40), {330, 60}, {360, 285}, {70, 270}};
    const cv::Mat toScreen = cv::getPerspectiveTransform(pageCorners.data(), quad.data());
    cv::Mat screenBgr(H, W, CV_8UC3, cv::Scalar(30, 120, 30));
    // The transparent border leaves the pixels outside the quad as they are, so the page lies on
    // the plain green background.
    cv::warpPerspective(page, screenBgr, toScreen, screenBgr.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);

    auto up = [H](cv::Point2f p) { return Vec2{p.x, H - p.y}; };
    // The last two are swapped on purpose: the quad runs around the page, whereas ScreenCorners
    // takes bottom-left before bottom-right.
    const ScreenCorners corners{up(quad[0]), up(quad[1]), up(quad[3]), up(quad[2])};
    const CaptureRegion region = PageCapture::region(corners, W, H);
    ASSERT_TRUE(region.fitsOn(W, H));
    const cv::Mat got = CaptureFidelity::toBgr(*PageCapture::straighten(screenOf(screenBgr), region));

    cv::Mat want;
    cv::resize(page, want, cv::Size(512, 512), 0, 0, cv::INTER_AREA);
    // The page has been interpolated on the way to the screen and again on the way back, so a
    // similarity limit is used instead of equal pixels.
    EXPECT_GT(CaptureFidelity::psnr(got, want), 24.0);
    // The mark lands in the top-left quarter of the colouring, not mirrored or turned.
    EXPECT_LT(cv::mean(got(cv::Rect(70, 50, 80, 90)))[0], 40.0);
    EXPECT_GT(cv::mean(got(cv::Rect(360, 50, 80, 90)))[0], 60.0);
}

TEST(PageCapture, RefusesARegionOffTheScreen) {
    const Texture screen = screenOf(noisePicture(64, 32, 1));
    CaptureRegion r;
    // With the left edge at the screen's width of 64 nothing remains to cut, and the call must
    // throw instead of returning an empty texture.
    r.x0 = 64;
    r.extendW = 0;
    r.extendH = 32;
    EXPECT_THROW((void)PageCapture::straighten(screen, r), std::invalid_argument);
}

// The straightening as a sequence of whole-screen steps: flip the screen upright, warp all of
// it, cut out the region, flip it back and scale it by nearest sampling. The capture computes
// only the pixels that survive; these must be the very same.
std::shared_ptr<Texture> straightenStepByStep(const Texture& screen, const CaptureRegion& r) {
    const int W = screen.width(), H = screen.height();
    // The matrix uses the texture's own memory without copying. The const_cast is needed for the
    // constructor; the pixels are just read, as the flip writes to another matrix.
    cv::Mat bottomUp(H, W, CV_8UC3, const_cast<std::uint8_t*>(screen.pixels().data()));
    cv::Mat A, B, R;
    cv::flip(bottomUp, A, 0);
    const std::array<cv::Point2f, 4> from{cv::Point2f(float(r.x0), float(r.y0)), {float(r.x1), float(r.y1)},
                                          {float(r.x2), float(r.y2)}, {float(r.x3), float(r.y3)}};
    const float right = float(r.x0 + r.extendW), bottom = float(r.y0 + r.extendH);
    // Both lists run top-left, top-right, bottom-right, bottom-left. The transform pairs them by
    // position, so a different order in one of them would twist the page.
    const std::array<cv::Point2f, 4> to{cv::Point2f(float(r.x0), float(r.y0)), {right, float(r.y0)}, {right, bottom},
                                        {float(r.x0), bottom}};
    cv::warpPerspective(A, B, cv::getPerspectiveTransform(from.data(), to.data()), cv::Size(W, H));
    // The cut is a view into the whole screen with gaps between its rows. Flipping it into a new
    // matrix also packs the rows, which the single memcpy below relies on.
    cv::flip(B(cv::Rect(r.x0, r.y0, r.extendW, r.extendH)), R, 0);
    auto t = std::make_shared<Texture>(R.cols, R.rows, TextureFormat::RGB24);
    std::memcpy(t->mutablePixels().data(), R.data, R.total() * R.elemSize());
    scaleNearest(*t, PageCapture::kSize, PageCapture::kSize, 1);
    return t;
}

Texture withAlpha(const Texture& rgb) {
    Texture rgba(rgb.width(), rgb.height(), TextureFormat::RGBA32);
    cv::Mat from(rgb.height(), rgb.width(), CV_8UC3, const_cast<std::uint8_t*>(rgb.pixels().data()));
    cv::Mat to(rgba.height(), rgba.width(), CV_8UC4, rgba.mutablePixels().data());
    // The target already has the size and type that cvtColor wants, so OpenCV writes into the
    // texture's memory instead of allocating its own. Alpha is filled with 255.
    cv::cvtColor(from, to, cv::COLOR_RGB2RGBA);
    return rgba;
}

TEST(PageCapture, OnlyTheKeptPixelsAreComputedAndTheyEqualTheWholeScreenSteps) {
    struct Case {
        const char* name;
        int W, H;
        std::array<cv::Point2f, 4> quad;  // picture coordinates: top-left, top-right, bottom-right, bottom-left
    };
    const std::vector<Case> cases{
        {"held page", 1280, 720, {cv::Point2f(402.3f, 61.8f), {871.1f, 70.4f}, {905.6f, 690.2f}, {380.9f, 671.5f}}},
        {"1080p, steep", 1920, 1080, {cv::Point2f(700.5f, 40.2f), {1300.7f, 120.9f}, {1610.1f, 1050.3f}, {420.4f, 990.8f}}},
        {"corners past the edges", 640, 480, {cv::Point2f(100.2f, 10.7f), {700.4f, -80.3f}, {760.9f, 560.1f}, {-30.5f, 500.6f}}},
        {"region smaller than 512", 300, 200, {cv::Point2f(40.3f, 20.1f), {250.8f, 30.6f}, {290.2f, 190.4f}, {30.7f, 180.9f}}},
        {"narrower than a warp block", 50, 333, {cv::Point2f(3.4f, 5.5f), {45.1f, 9.9f}, {49.2f, 330.3f}, {1.6f, 310.2f}}},
        {"odd sizes, turned page", 997, 613, {cv::Point2f(610.2f, 80.6f), {900.7f, 400.3f}, {500.9f, 600.1f}, {200.3f, 250.8f}}},
        {"page already on its region", 512, 512, {cv::Point2f(0, 0), {512, 0}, {512, 512}, {0, 512}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Texture screen = screenOf(noisePicture(c.W, c.H, c.W + c.H));
        auto up = [&](cv::Point2f p) { return Vec2{p.x, float(c.H) - p.y}; };
        const CaptureRegion r = PageCapture::region({up(c.quad[0]), up(c.quad[1]), up(c.quad[3]), up(c.quad[2])}, c.W, c.H);
        // It is the top-left that must be on the screen. In "corners past the edges" the others
        // reach x = 760.9 and y = -80.3, yet the region starts at (100, 10) with extents 540 by
        // 470 and fits.
        ASSERT_TRUE(r.fitsOn(c.W, c.H));
        const auto want = straightenStepByStep(screen, r);
        for (int threads : {1, 0}) {
            const auto got = PageCapture::straighten(screen, r, threads);
            // The sizes are settled before the bytes are compared, because this form of std::equal
            // takes its length from the first range alone.
            ASSERT_EQ(got->width(), 512);
            ASSERT_EQ(got->height(), 512);
            EXPECT_TRUE(std::equal(got->pixels().begin(), got->pixels().end(), want->pixels().begin()))
                << "threads " << threads;
        }
        // An alpha channel in the screen must not change the result, which is compared with the
        // same RGB bytes.
        const auto fromRgba = PageCapture::straighten(withAlpha(screen), r);
        EXPECT_TRUE(std::equal(fromRgba->pixels().begin(), fromRgba->pixels().end(), want->pixels().begin()))
            << "from an RGBA screen";
    }
}

}  // namespace
}  // namespace pagepop::app

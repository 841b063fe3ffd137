#include "app/colouring/CaptureQuality.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "app/colouring/PageCapture.hpp"
#include "engine/render/PictureDecode.hpp"

namespace pagepop::app {

using namespace pagepop::engine;

CaptureQuality CaptureQuality::fromSettings(const Settings& settings) {
    CaptureQuality q;
    const std::string filter = settings.stringOr("capture.filter", "nearest");
    if (filter == "nearest")
        q.filter = Filter::Nearest;
    else if (filter == "area")
        q.filter = Filter::Area;
    else if (filter == "camera")
        q.filter = Filter::Camera;
    else
        throw std::invalid_argument("capture.filter must be \"nearest\", \"area\" or \"camera\"");
    q.sharpestWithin = settings.numberIn("capture.sharpestWithin", 0.0, 0.0, 10.0);
    q.whiteBalance = settings.booleanOr("capture.whiteBalance", false);
    q.liveTexture = settings.booleanOr("capture.liveTexture", false);
    q.liveIntervalSeconds = settings.numberIn("capture.liveIntervalSeconds", 0.5, 0.05, 60.0);
    return q;
}

cv::Mat CaptureQuality::paperMaskOf(const std::filesystem::path& printMaster) {
    const auto picture = readPicture(printMaster, cv::IMREAD_COLOR);
    if (!picture.ok()) return {};
    cv::Mat small, grey, mask;
    cv::resize(picture.image, small, cv::Size(PageCapture::kSize, PageCapture::kSize), 0, 0, cv::INTER_AREA);
    cv::cvtColor(small, grey, cv::COLOR_BGR2GRAY);
    cv::threshold(grey, mask, 235, 255, cv::THRESH_BINARY);
    // Away from the lines: a capture is off by a pixel or two, and line edges are not paper.
    cv::erode(mask, mask, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(7, 7)));
    return mask;
}

cv::Point2d CaptureQualitySteps::picturePoint(Vec2 screen, cv::Size picture, int width, int height,
                                              bool mirrorHorizontal, bool mirrorVertical) {
    double x = screen.x;
    double down = height - double(screen.y);
    if (mirrorHorizontal) x = width - x;
    if (mirrorVertical) down = height - down;
    return {x * picture.width / width - 0.5, down * picture.height / height - 0.5};
}

namespace {

// The page of `page` warped upright onto a side x side square (pixel centres at whole numbers).
cv::Mat warpPage(const PagePicture& page, int side, int interpolation) {
    const float e = static_cast<float>(side) - 0.5f;
    const std::array<cv::Point2f, 4> to{cv::Point2f(-0.5f, -0.5f), {e, -0.5f}, {e, e}, {-0.5f, e}};
    std::array<cv::Point2f, 4> from;
    for (int i = 0; i < 4; ++i) from[i] = cv::Point2f(float(page.corners[i].x), float(page.corners[i].y));
    cv::Mat out;
    cv::warpPerspective(*page.bgr, out, cv::getPerspectiveTransform(from.data(), to.data()), cv::Size(side, side),
                        interpolation, cv::BORDER_REPLICATE);
    return out;
}

}  // namespace

std::shared_ptr<Texture> CaptureQualitySteps::fromScreenArea(const Texture& screen, const ScreenCorners& corners) {
    const int W = screen.width(), H = screen.height();
    const int type = screen.channels() == 3 ? CV_8UC3 : CV_8UC4;
    // The picture as read, bottom row first: a screen point (x, y up) sits at (x, y) of it, so
    // the page comes out upside down, as a texture stores it, with no copy of the screen.
    const cv::Mat bottomUp(H, W, type, const_cast<std::uint8_t*>(screen.pixels().data()));
    auto at = [](Vec2 p) { return cv::Point2d(p.x - 0.5, p.y - 0.5); };
    PagePicture page;
    page.bgr = &bottomUp;
    // Top and bottom swap: the warp then writes the texture's row order.
    page.corners = {at(corners.downLeft), at(corners.downRight), at(corners.topRight), at(corners.topLeft)};
    const int k = PageCapture::kSize;
    cv::Mat upright, scaled;
    cv::resize(warpPage(page, 2 * k, cv::INTER_LINEAR), scaled, cv::Size(k, k), 0, 0, cv::INTER_AREA);
    auto colouring = std::make_shared<Texture>(k, k, TextureFormat::RGB24);
    cv::Mat out(k, k, CV_8UC3, colouring->mutablePixels().data());
    if (type == CV_8UC4)
        cv::cvtColor(scaled, out, cv::COLOR_RGBA2RGB);
    else
        scaled.copyTo(out);
    colouring->apply();
    return colouring;
}

std::shared_ptr<Texture> CaptureQualitySteps::fromPicture(const PagePicture& page) {
    if (!page.bgr || page.bgr->empty() || page.bgr->type() != CV_8UC3)
        throw std::invalid_argument("the camera capture needs an 8-bit BGR picture");
    const int k = PageCapture::kSize;
    cv::Mat twice = warpPage(page, 2 * k, cv::INTER_LINEAR);
    cv::Mat upright;
    cv::resize(twice, upright, cv::Size(k, k), 0, 0, cv::INTER_AREA);
    auto colouring = std::make_shared<Texture>(k, k, TextureFormat::RGB24);
    cv::Mat out(k, k, CV_8UC3, colouring->mutablePixels().data());
    cv::Mat rgb;
    cv::cvtColor(upright, rgb, cv::COLOR_BGR2RGB);
    cv::flip(rgb, out, 0);  // row 0 at the bottom
    colouring->apply();
    return colouring;
}

double CaptureQualitySteps::sharpness(const PagePicture& page) {
    if (!page.bgr || page.bgr->empty()) return 0;
    cv::Mat grey, lap;
    cv::cvtColor(warpPage(page, 256, cv::INTER_LINEAR), grey, cv::COLOR_BGR2GRAY);
    cv::Laplacian(grey, lap, CV_32F);
    cv::Scalar mean, dev;
    cv::meanStdDev(lap, mean, dev);
    return dev[0] * dev[0];
}

void CaptureQualitySteps::balanceWhite(Texture& colouring, const cv::Mat& paperMask) {
    const int k = PageCapture::kSize;
    if (paperMask.empty() || colouring.width() != k || colouring.height() != k || colouring.channels() != 3) return;
    cv::Mat pixels(k, k, CV_8UC3, colouring.mutablePixels().data());  // rows bottom-up
    cv::Mat mask, channels[3], darkest;
    cv::flip(paperMask, mask, 0);
    // Paper is the brightest neutral: rank the blank areas by their darkest channel, which is
    // low for crayons however bright they are, and average the top fifth.
    cv::split(pixels, channels);
    cv::min(channels[0], channels[1], darkest);
    cv::min(darkest, channels[2], darkest);
    int histogram[256] = {};
    int blank = 0;
    for (int y = 0; y < k; ++y) {
        const auto* m = mask.ptr<std::uint8_t>(y);
        const auto* d = darkest.ptr<std::uint8_t>(y);
        for (int x = 0; x < k; ++x)
            if (m[x]) ++histogram[d[x]], ++blank;
    }
    if (blank < 500) return;
    int threshold = 255;
    for (int seen = 0; threshold > 0 && (seen += histogram[threshold]) < blank / 5;) --threshold;
    cv::Mat brightest = darkest >= threshold;
    cv::bitwise_and(brightest, mask, brightest);
    const cv::Scalar paper = cv::mean(pixels, brightest);
    cv::Scalar gain;
    for (int c = 0; c < 3; ++c) gain[c] = std::clamp(255.0 / std::max(paper[c], 1.0), 0.5, 4.0);
    cv::multiply(pixels, gain, pixels);  // saturating, in place
    colouring.apply();
}

bool SharpnessGate::observe(double now, double sharpness, double motionPx) {
    if (start_ < 0) start_ = now;
    seen_.emplace_back(now, sharpness);
    while (seen_.front().first < now - window_) seen_.pop_front();
    if (now - start_ < window_ || motionPx > kStillPx) return false;
    double best = 0;
    for (const auto& [t, s] : seen_) best = std::max(best, s);
    return sharpness >= kShareOfBest * best;
}

}  // namespace pagepop::app

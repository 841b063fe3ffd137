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
    else if (filter == "cubic")
        q.filter = Filter::Cubic;
    else if (filter == "lanczos")
        q.filter = Filter::Lanczos;
    else
        throw std::invalid_argument("capture.filter must be \"nearest\", \"area\", \"camera\", \"cubic\" or \"lanczos\"");
    q.sharpen = settings.numberIn("capture.sharpen", 0.0, 0.0, 2.0);
    q.sharpestWithin = settings.numberIn("capture.sharpestWithin", 0.0, 0.0, 10.0);
    q.whiteBalance = settings.booleanOr("capture.whiteBalance", false);
    q.liveTexture = settings.booleanOr("capture.liveTexture", false);
    q.liveIntervalSeconds = settings.numberIn("capture.liveIntervalSeconds", 0.5, 0.05, 60.0);
    q.liveFrames = static_cast<int>(settings.integerIn("capture.liveFrames", 8, 1, 64));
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

std::shared_ptr<Texture> CaptureQualitySteps::fromPicture(const PagePicture& page, CaptureQuality::Filter filter) {
    if (!page.bgr || page.bgr->empty() || page.bgr->type() != CV_8UC3)
        throw std::invalid_argument("the camera capture needs an 8-bit BGR picture");
    const int k = PageCapture::kSize;
    cv::Mat upright;
    if (filter == CaptureQuality::Filter::Cubic)
        upright = warpPage(page, k, cv::INTER_CUBIC);
    else if (filter == CaptureQuality::Filter::Lanczos)
        upright = warpPage(page, k, cv::INTER_LANCZOS4);
    else
        cv::resize(warpPage(page, 2 * k, cv::INTER_LINEAR), upright, cv::Size(k, k), 0, 0, cv::INTER_AREA);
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

namespace {

constexpr int kMinPaperPixels = 500;
constexpr double kSaturated = 250;  // a paper channel this bright may be clipped
constexpr double kKnee = 240;       // where a darkened channel starts easing up to white

// The blank paper of `pixels` (rows bottom-up) that is really paper: the fifth of the mask
// (upright) with the brightest darkest channel, which is low for any crayon however bright.
// Empty when the mask has too little paper.
cv::Mat paperPixels(const cv::Mat& pixels, const cv::Mat& paperMask) {
    const int k = pixels.rows;
    cv::Mat darkest(k, k, CV_8UC1);
    int histogram[256] = {};
    int blank = 0;
    for (int y = 0; y < k; ++y) {
        const auto* m = paperMask.ptr<std::uint8_t>(k - 1 - y);
        const auto* p = pixels.ptr<cv::Vec3b>(y);
        auto* d = darkest.ptr<std::uint8_t>(y);
        for (int x = 0; x < k; ++x) {
            d[x] = std::min({p[x][0], p[x][1], p[x][2]});
            if (m[x]) ++histogram[d[x]], ++blank;
        }
    }
    if (blank < kMinPaperPixels) return {};
    int threshold = 255;
    for (int seen = 0; threshold > 0 && (seen += histogram[threshold]) < blank / 5;) --threshold;
    cv::Mat brightest = darkest >= threshold, mask;
    cv::flip(paperMask, mask, 0);
    cv::bitwise_and(brightest, mask, brightest);
    return brightest;
}

// The gain of channel `c`, which the paper saturates, from the greys next to the paper: the
// anti-aliased edges of the print master's black lines, neutral, so each channel there is its
// gain times one grey level, read off the channels the paper does not saturate. Zero when too
// few such pixels are found.
double saturatedGain(const cv::Mat& pixels, const cv::Mat& paper, const cv::Vec3d& gain, int c) {
    cv::Mat near;
    cv::dilate(paper, near, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(9, 9)));
    std::vector<double> ratios;
    for (int y = 0; y < pixels.rows; ++y) {
        const auto* p = pixels.ptr<cv::Vec3b>(y);
        const auto* n = near.ptr<std::uint8_t>(y);
        const auto* w = paper.ptr<std::uint8_t>(y);
        for (int x = 0; x < pixels.cols; ++x) {
            if (!n[x] || w[x] || p[x][c] >= kSaturated) continue;
            double level = 0, lo = 1e9, hi = 0;
            int known = 0;
            for (int o = 0; o < 3; ++o) {
                if (o == c) continue;
                const double v = p[x][o] / gain[o];
                level += v, lo = std::min(lo, v), hi = std::max(hi, v), ++known;
            }
            level /= known;
            // A mid grey, neutral in the channels that can tell: not paper, line or crayon.
            if (level < 40 || level > 200 || hi - lo > 0.15 * level) continue;
            ratios.push_back(p[x][c] / level);
        }
    }
    if (ratios.size() < 50) return 0;
    auto mid = ratios.begin() + static_cast<std::ptrdiff_t>(ratios.size() / 2);
    std::nth_element(ratios.begin(), mid, ratios.end());
    return *mid;
}

}  // namespace

cv::Vec3d CaptureQualitySteps::paperGains(const Texture& colouring, const cv::Mat& paperMask) {
    const int k = PageCapture::kSize;
    if (paperMask.empty() || paperMask.size() != cv::Size(k, k) || colouring.width() != k || colouring.height() != k ||
        colouring.channels() != 3)
        return {1, 1, 1};
    const cv::Mat pixels(k, k, CV_8UC3, const_cast<std::uint8_t*>(colouring.pixels().data()));  // rows bottom-up
    const cv::Mat paper = paperPixels(pixels, paperMask);
    if (paper.empty()) return {1, 1, 1};
    const cv::Scalar mean = cv::mean(pixels, paper);
    cv::Vec3d gain;
    bool anyClear = false;
    for (int c = 0; c < 3; ++c) {
        gain[c] = std::clamp(std::max(mean[c], 1.0) / 255.0, 0.25, 2.0);
        anyClear = anyClear || mean[c] < kSaturated;
    }
    // A saturated channel says only that its gain is at least this; the lines' edges say more.
    if (anyClear)
        for (int c = 0; c < 3; ++c)
            if (mean[c] >= kSaturated)
                if (const double g = saturatedGain(pixels, paper, gain, c); g > gain[c]) gain[c] = std::min(g, 2.0);
    return gain;
}

void CaptureQualitySteps::balanceWhite(Texture& colouring, const cv::Mat& paperMask) {
    const int k = PageCapture::kSize;
    if (paperMask.empty() || colouring.width() != k || colouring.height() != k || colouring.channels() != 3) return;
    const cv::Vec3d gain = paperGains(colouring, paperMask);
    if (gain == cv::Vec3d(1, 1, 1)) return;
    cv::Mat lut(1, 256, CV_8UC3);
    for (int v = 0; v < 256; ++v)
        for (int c = 0; c < 3; ++c) {
            double out = v / gain[c];
            // Darkened, the paper's saturated channel would leave the paper tinted: ease the
            // top up to white instead.
            if (gain[c] > 1 && v > kKnee) out = kKnee / gain[c] + (v - kKnee) * (255 - kKnee / gain[c]) / (255 - kKnee);
            lut.at<cv::Vec3b>(v)[c] = cv::saturate_cast<std::uint8_t>(out);
        }
    cv::Mat pixels(k, k, CV_8UC3, colouring.mutablePixels().data());
    cv::LUT(pixels, lut, pixels);
    colouring.apply();
}

void CaptureQualitySteps::sharpen(Texture& colouring, double amount) {
    if (amount <= 0 || colouring.channels() != 3) return;
    cv::Mat pixels(colouring.height(), colouring.width(), CV_8UC3, colouring.mutablePixels().data());
    cv::Mat soft;
    cv::GaussianBlur(pixels, soft, cv::Size(7, 7), 1.0, 1.0, cv::BORDER_REPLICATE);
    cv::addWeighted(pixels, 1 + amount, soft, -amount, 0, pixels);
    colouring.apply();
}

void PageAccumulator::add(const Texture& colouring) {
    const cv::Mat pixels(colouring.height(), colouring.width(), colouring.channels() == 3 ? CV_8UC3 : CV_8UC4,
                         const_cast<std::uint8_t*>(colouring.pixels().data()));
    if (pixels.type() != CV_8UC3) throw std::invalid_argument("the accumulator takes RGB colourings");
    if (frames_ == 0 || mean_.size() != pixels.size()) {
        pixels.convertTo(mean_, CV_32F);
        frames_ = 1;
        return;
    }
    ++frames_;
    const double weight = 1.0 / std::min(frames_, depth_);
    cv::Mat frame;
    pixels.convertTo(frame, CV_32F);
    cv::addWeighted(mean_, 1 - weight, frame, weight, 0, mean_);
}

bool PageAccumulator::writeMean(Texture& into) const {
    if (frames_ == 0 || into.width() != mean_.cols || into.height() != mean_.rows || into.channels() != 3) return false;
    cv::Mat out(mean_.rows, mean_.cols, CV_8UC3, into.mutablePixels().data());
    mean_.convertTo(out, CV_8U);
    into.apply();
    return true;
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

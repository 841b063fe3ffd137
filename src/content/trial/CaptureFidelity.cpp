/*
 * Scores a captured picture against a reference with PSNR, SSIM and mean CIEDE2000, and builds the
 * capture that perfect tracking would give. The scoring methods take OpenCV pictures in BGR order
 * with row 0 at the top, while textures hold RGB with row 0 at the bottom, so toBgr and
 * screenPicture convert between the two. For the ideal capture, oracle turns the camera picture
 * into a screen texture, maps the page corners onto that screen with the same mirroring, and hands
 * both to PageCapture. Everything is static and keeps no state between calls.
 */
#include "content/trial/CaptureFidelity.hpp"

#include <cmath>

#include <stdexcept>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace pagepop::app {

using namespace pagepop::engine;
namespace {

// Only `a` is tested for emptiness: the sizes must match, so an empty `b` fails the size test.
void requireComparable(const cv::Mat& a, const cv::Mat& b) {
    if (a.empty() || a.type() != CV_8UC3 || b.type() != CV_8UC3 || a.size() != b.size())
        throw std::invalid_argument("fidelity needs two 8-bit three-channel pictures of one size");
}

}  // namespace

double CaptureFidelity::psnr(const cv::Mat& a, const cv::Mat& b) {
    requireComparable(a, b);
    // Identical pictures give a large finite value, about 361 dB, since OpenCV adds a tiny epsilon
    // to the error before dividing.
    return cv::PSNR(a, b, 255.0);
}

double CaptureFidelity::ssim(const cv::Mat& a, const cv::Mat& b) {
    requireComparable(a, b);
    // These come to 6.5025 and 58.5225. They keep the denominator above zero where both windows
    // are black, so such a patch scores 1 and not 0/0.
    constexpr double c1 = (0.01 * 255) * (0.01 * 255), c2 = (0.03 * 255) * (0.03 * 255);
    const cv::Size window(11, 11);
    constexpr double sigma = 1.5;
    std::vector<cv::Mat> as, bs;
    cv::split(a, as);
    cv::split(b, bs);
    double sum = 0;
    for (std::size_t c = 0; c < as.size(); ++c) {
        cv::Mat x, y;
        // 8-bit products would saturate at 255, and the variances below are small differences of
        // large numbers, so all the work is done in doubles.
        as[c].convertTo(x, CV_64F);
        bs[c].convertTo(y, CV_64F);
        cv::Mat muX, muY, xx, yy, xy;
        cv::GaussianBlur(x, muX, window, sigma);
        cv::GaussianBlur(y, muY, window, sigma);
        cv::GaussianBlur(x.mul(x), xx, window, sigma);
        cv::GaussianBlur(y.mul(y), yy, window, sigma);
        cv::GaussianBlur(x.mul(y), xy, window, sigma);
        // With these squared means, the blurred products give local moments: xx - muXX is the
        // variance of x under the window, and xy - muXY the covariance.
        const cv::Mat muXX = muX.mul(muX), muYY = muY.mul(muY), muXY = muX.mul(muY);
        const cv::Mat numerator = (2 * muXY + c1).mul(2 * (xy - muXY) + c2);
        const cv::Mat denominator = (muXX + muYY + c1).mul(xx - muXX + yy - muYY + c2);
        cv::Mat map;
        cv::divide(numerator, denominator, map);
        sum += cv::mean(map)[0];
    }
    return sum / static_cast<double>(as.size());
}

CaptureFidelity::Score CaptureFidelity::compare(const cv::Mat& a, const cv::Mat& b) {
    // Braced values are evaluated left to right, so psnr checks the pair first and a mismatch
    // throws before the costlier measures run.
    return {psnr(a, b), ssim(a, b), meanDeltaE2000(a, b)};
}

// Works in lightness, chroma and hue: it stretches a* for dull colours, takes the three
// differences, scales each by a weight taken from the pair's mean, and adds a chroma-hue cross
// term. Angles are kept in degrees and turned to radians only for the trigonometry.
double CaptureFidelity::deltaE2000(const cv::Vec3d& p, const cv::Vec3d& q) {
    // Sharma, Wu and Dalal's formulation, with kL = kC = kH = 1.
    const double pi = 3.14159265358979323846;
    auto deg = [pi](double r) { return r * 180.0 / pi; };
    auto rad = [pi](double d) { return d * pi / 180.0; };
    const double c1 = std::hypot(p[1], p[2]), c2 = std::hypot(q[1], q[2]);
    const double cMean7 = std::pow((c1 + c2) / 2.0, 7.0);
    // g runs from 0.5 for greys down towards 0 for vivid colours: a mean chroma of 0 stretches a*
    // by 1.5, one of 25 by about 1.15.
    const double g = 0.5 * (1.0 - std::sqrt(cMean7 / (cMean7 + std::pow(25.0, 7.0))));
    const double a1 = (1 + g) * p[1], a2 = (1 + g) * q[1];
    const double cp1 = std::hypot(a1, p[2]), cp2 = std::hypot(a2, q[2]);
    auto hue = [&](double a, double b) {
        // A grey has no hue; 0 is a placeholder that the tests on cp1 * cp2 below rely on.
        if (a == 0 && b == 0) return 0.0;
        double h = deg(std::atan2(b, a));
        return h < 0 ? h + 360.0 : h;
    };
    const double h1 = hue(a1, p[2]), h2 = hue(a2, q[2]);
    const double dL = q[0] - p[0], dC = cp2 - cp1;
    double dh = 0;
    if (cp1 * cp2 != 0) {
        dh = h2 - h1;
        // Takes the short way round the circle: from 350 to 10 degrees the raw -340 becomes 20.
        if (dh > 180) dh -= 360;
        else if (dh < -180) dh += 360;
    }
    const double dH = 2 * std::sqrt(cp1 * cp2) * std::sin(rad(dh / 2));
    const double lMean = (p[0] + q[0]) / 2, cpMean = (cp1 + cp2) / 2;
    // When either colour is grey its hue is 0, so the sum is simply the other colour's hue and
    // must not be halved.
    double hMean = h1 + h2;
    if (cp1 * cp2 != 0) {
        // Hues more than 180 apart are averaged across the 0/360 seam: 350 and 10 give (360 - 360)
        // / 2 = 0, not 180.
        if (std::abs(h1 - h2) <= 180) hMean = (h1 + h2) / 2;
        else hMean = (h1 + h2 < 360) ? (h1 + h2 + 360) / 2 : (h1 + h2 - 360) / 2;
    }
    const double t = 1 - 0.17 * std::cos(rad(hMean - 30)) + 0.24 * std::cos(rad(2 * hMean)) +
                     0.32 * std::cos(rad(3 * hMean + 6)) - 0.20 * std::cos(rad(4 * hMean - 63));
    // A bump centred on hue 275 that reaches 30 degrees there and fades quickly on both sides, so
    // the rotation term rt matters only for blues.
    const double dTheta = 30 * std::exp(-std::pow((hMean - 275) / 25, 2));
    const double cpMean7 = std::pow(cpMean, 7.0);
    const double rc = 2 * std::sqrt(cpMean7 / (cpMean7 + std::pow(25.0, 7.0)));
    const double l50 = (lMean - 50) * (lMean - 50);
    // Equals 1 at a mean lightness of 50 and grows towards both ends, to about 1.75 at 100, so
    // lightness differences count less there.
    const double sl = 1 + 0.015 * l50 / std::sqrt(20 + l50);
    const double sc = 1 + 0.045 * cpMean, sh = 1 + 0.015 * cpMean * t;
    const double rt = -std::sin(rad(2 * dTheta)) * rc;
    return std::sqrt(std::pow(dL / sl, 2) + std::pow(dC / sc, 2) + std::pow(dH / sh, 2) + rt * (dC / sc) * (dH / sh));
}

double CaptureFidelity::meanDeltaE2000(const cv::Mat& a, const cv::Mat& b) {
    if (a.size() != b.size() || a.type() != CV_8UC3 || b.type() != CV_8UC3)
        throw std::invalid_argument("colour difference needs two 8-bit BGR pictures of one size");
    cv::Mat fa, fb, la, lb;
    // Floating-point Lab conversion expects input in 0..1 and then yields L in 0..100, the scale
    // deltaE2000 works in; 8-bit Lab would be rescaled and rounded.
    a.convertTo(fa, CV_32F, 1.0 / 255);
    b.convertTo(fb, CV_32F, 1.0 / 255);
    cv::cvtColor(fa, la, cv::COLOR_BGR2Lab);
    cv::cvtColor(fb, lb, cv::COLOR_BGR2Lab);
    double sum = 0;
    for (int y = 0; y < la.rows; ++y) {
        const auto* p = la.ptr<cv::Vec3f>(y);
        const auto* q = lb.ptr<cv::Vec3f>(y);
        for (int x = 0; x < la.cols; ++x) sum += deltaE2000(cv::Vec3d(p[x]), cv::Vec3d(q[x]));
    }
    return la.total() ? sum / double(la.total()) : 0.0;
}

cv::Mat CaptureFidelity::toBgr(const Texture& texture) {
    const int type = texture.channels() == 3 ? CV_8UC3 : CV_8UC4;
    // A header over the texture's own pixels, without a copy and assuming rows with no padding.
    // The const_cast is there because cv::Mat takes a mutable pointer; the flip below only reads
    // from it.
    const cv::Mat bottomUp(texture.height(), texture.width(), type, const_cast<std::uint8_t*>(texture.pixels().data()));
    cv::Mat upright, bgr;
    cv::flip(bottomUp, upright, 0);
    cv::cvtColor(upright, bgr, texture.channels() == 3 ? cv::COLOR_RGB2BGR : cv::COLOR_RGBA2BGR);
    return bgr;
}

Texture CaptureFidelity::screenPicture(const cv::Mat& cameraBgr, int width, int height, bool mirrorHorizontal,
                                       bool mirrorVertical) {
    if (cameraBgr.empty() || cameraBgr.type() != CV_8UC3) throw std::invalid_argument("camera picture must be 8-bit BGR");
    cv::Mat shown;
    // At equal size `shown` shares the caller's pixels, so nothing may write to it; the colour
    // conversion goes to a new picture.
    if (cameraBgr.cols == width && cameraBgr.rows == height)
        shown = cameraBgr;
    else
        cv::resize(cameraBgr, shown, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
    cv::Mat rgb;
    cv::cvtColor(shown, rgb, cv::COLOR_BGR2RGB);
    // A texture's row 0 is the bottom: flip vertically unless the mirror already does.
    const bool rowsFlipped = !mirrorVertical;
    cv::Mat oriented;
    // A flip code of -1 turns both axes in one pass. With a vertical mirror the two row flips
    // cancel, so the rows stay as they are.
    if (mirrorHorizontal && rowsFlipped)
        cv::flip(rgb, oriented, -1);
    else if (mirrorHorizontal)
        cv::flip(rgb, oriented, 1);
    else if (rowsFlipped)
        cv::flip(rgb, oriented, 0);
    else
        oriented = rgb;
    Texture screen(width, height, TextureFormat::RGB24);
    // Wraps the texture's memory, so the copy lands in the texture itself. That works because size
    // and type already match; otherwise copyTo would allocate a new buffer and leave the texture
    // untouched.
    cv::Mat into(height, width, CV_8UC3, screen.mutablePixels().data());
    oriented.copyTo(into);
    screen.apply();
    return screen;
}

Vec2 CaptureFidelity::screenPoint(cv::Point2d p, cv::Size picture, int width, int height, bool mirrorHorizontal,
                                  bool mirrorVertical) {
    // Continuous coordinates: the picture spans 0 .. size, pixel centres at half steps.
    double x = (p.x + 0.5) * width / picture.width;
    // Half a pixel is added before scaling because input centres lie at whole numbers: for a
    // 640-wide picture on a 1280-wide screen, x = 0 maps to 1.0, or to 1279.0 when mirrored.
    double down = (p.y + 0.5) * height / picture.height;
    if (mirrorHorizontal) x = width - x;
    if (mirrorVertical) down = height - down;
    return {static_cast<float>(x), static_cast<float>(height - down)};
}

ScreenCorners CaptureFidelity::screenCorners(const std::array<cv::Point2d, 4>& c, cv::Size picture, int width,
                                             int height, bool mirrorHorizontal, bool mirrorVertical) {
    auto at = [&](const cv::Point2d& p) { return screenPoint(p, picture, width, height, mirrorHorizontal, mirrorVertical); };
    // The input runs round the page, so the last two are swapped to pass bottom-left before
    // bottom-right. Mirroring moves the points but keeps each corner's identity on the page.
    return {at(c[0]), at(c[1]), at(c[3]), at(c[2])};
}

std::shared_ptr<Texture> CaptureFidelity::oracle(const cv::Mat& cameraBgr, const std::array<cv::Point2d, 4>& corners,
                                                 int width, int height, bool mirrorHorizontal, bool mirrorVertical) {
    const Texture screen = screenPicture(cameraBgr, width, height, mirrorHorizontal, mirrorVertical);
    // Corners are scaled from the camera picture's size, not the screen's, and need the same
    // mirror flags as screenPicture, or the region would not lie over the page.
    const CaptureRegion region = PageCapture::region(
        screenCorners(corners, cameraBgr.size(), width, height, mirrorHorizontal, mirrorVertical), width, height);
    if (!region.fitsOn(width, height)) return nullptr;
    return PageCapture::straighten(screen, region);
}

}  // namespace pagepop::app

/*
 * Colours a line-art page by splitting its paper into connected regions and giving each a random
 * colour, pressure and grain. Each output pixel looks up its region through a smooth random shift,
 * so fills stray over lines while the line art stays in place. Colour is multiplied onto the
 * master, and scribbles are then multiplied onto the result. Region labels index the colour,
 * pressure and grain tables, with label 0 standing for the lines.
 */
#include "content/PageColourer.hpp"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace pagepop::platform {

namespace {

// Triples are in BGR order, like the page: {40, 40, 220} is a red.
const std::vector<cv::Vec3b> kLight = {
    {40, 40, 220},  {30, 140, 250}, {40, 220, 250}, {60, 170, 60},  {230, 180, 90}, {200, 90, 30},
    {180, 120, 250}, {150, 190, 240}, {90, 200, 160}, {160, 80, 200}, {70, 90, 230}, {150, 150, 150}};
const std::vector<cv::Vec3b> kDark = {{40, 70, 120}, {120, 40, 20}, {120, 40, 100}, {55, 55, 55}, {40, 110, 30}};

// Directional crayon grain: many short strokes of varying pressure at about `angle`.
cv::Mat crayonGrain(cv::Size size, double angle, double scale, cv::RNG& rng) {
    cv::Mat g(size, CV_8UC1, cv::Scalar(150));
    // Dividing by scale squared keeps the stroke density equal at every size: a 1240 x 1754 page
    // gets about 36,000 strokes, and so does one twice as wide and high.
    const int n = static_cast<int>(size.area() / (60.0 * scale * scale));
    for (int i = 0; i < n; ++i) {
        const cv::Point2d c(rng.uniform(0.0, double(size.width)), rng.uniform(0.0, double(size.height)));
        const double a = angle + rng.uniform(-0.25, 0.25);
        const double len = rng.uniform(6.0, 22.0) * scale;
        const cv::Point2d d(std::cos(a) * len / 2, std::sin(a) * len / 2);
        cv::line(g, c - d, c + d, cv::Scalar(rng.uniform(120, 256)), std::max(1, cvRound(rng.uniform(1.0, 2.5) * scale)), cv::LINE_8);
    }
    cv::Mat f;
    g.convertTo(f, CV_32F, 1.0 / 255);
    cv::GaussianBlur(f, f, cv::Size(), 0.7 * scale);
    return f;
}

}  // namespace

cv::Mat PageColourer::colour(const cv::Mat& master, std::uint64_t seed, const Style& style) {
    if (master.empty() || master.type() != CV_8UC3) throw std::invalid_argument("PageColourer needs an 8-bit BGR master");
    cv::RNG rng(seed * 0xD1B54A32D192ED03ULL + 7);
    const double scale = master.cols / 1240.0;

    cv::Mat grey, open;
    cv::cvtColor(master, grey, cv::COLOR_BGR2GRAY);
    // Grey of 160 or less counts as line, so the darker part of an antialiased edge helps to close
    // a region.
    cv::threshold(grey, open, 160, 255, cv::THRESH_BINARY);
    cv::Mat labels;
    // With 4-connectivity, areas that touch only at a corner stay separate, so colour does not
    // leak through a thin diagonal line. The count n includes label 0.
    const int n = cv::connectedComponents(open, labels, 4, CV_32S);

    // Colour and pressure per region; label 0 is the line art itself.
    std::vector<cv::Vec3f> colour(n, cv::Vec3f(255, 255, 255));
    std::vector<float> pressure(n, 0.f);
    std::vector<int> grain(n, 0);
    // If the corner pixel is itself line art this is 0, which the loop never visits, and no region
    // gets the reduced chance.
    const int outside = labels.at<int>(0, 0);  // the margin around the border
    for (int i = 1; i < n; ++i) {
        // Skipped regions keep pressure 0, which leaves the master's pixels unchanged. A fill
        // share of 0.8 becomes 0.24 for the margin.
        if (rng.uniform(0.0, 1.0) >= style.fillShare * (i == outside ? 0.3 : 1.0)) continue;
        const auto& pal = rng.uniform(0.0, 1.0) < style.darkShare ? kDark : kLight;
        const cv::Vec3b c = pal[rng.uniform(0, int(pal.size()))];
        colour[i] = cv::Vec3f(c[0], c[1], c[2]);
        const bool felt = rng.uniform(0, 5) == 0;
        // One filled region in five is felt: nearly full, even cover, with grain -1 to switch the
        // texture off. The others use one of the two shared grain sheets.
        pressure[i] = felt ? 0.97f : static_cast<float>(rng.uniform(0.55, 0.95));
        grain[i] = felt ? -1 : rng.uniform(0, 2);
    }
    const cv::Mat grains[2] = {crayonGrain(master.size(), 0.6 + rng.uniform(-0.2, 0.2), scale, rng),
                               crayonGrain(master.size(), -0.8 + rng.uniform(-0.2, 0.2), scale, rng)};

    // Fills wander over the lines: sample the region map through a smooth random displacement.
    cv::Mat dx(master.rows / 16 + 1, master.cols / 16 + 1, CV_32F), dy(dx.size(), CV_32F);
    // One random shift per 16 pixels or so, enlarged with cubic interpolation, bends the edges
    // gently; a separate shift for each pixel would tear them into noise.
    rng.fill(dx, cv::RNG::NORMAL, 0, style.spillPixels * scale);
    rng.fill(dy, cv::RNG::NORMAL, 0, style.spillPixels * scale);
    cv::resize(dx, dx, master.size(), 0, 0, cv::INTER_CUBIC);
    cv::resize(dy, dy, master.size(), 0, 0, cv::INTER_CUBIC);
    // Line pixels belong to a neighbouring region so spills carry that region's colour.
    labels.convertTo(labels, CV_16U);  // dilation has no 32-bit integer path; pages have far fewer regions
    cv::Mat grown;
    // Dilation takes the highest label within reach, 4 pixels each way at scale 1. The masked copy
    // below changes line pixels only, so regions do not grow into each other.
    cv::dilate(labels, grown, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * cvRound(4 * scale) + 1, 2 * cvRound(4 * scale) + 1)));
    cv::Mat merged = labels.clone();
    grown.copyTo(merged, labels == 0);

    cv::Mat out(master.size(), CV_8UC3);
    for (int y = 0; y < master.rows; ++y) {
        const float* ddx = dx.ptr<float>(y);
        const float* ddy = dy.ptr<float>(y);
        const cv::Vec3b* m = master.ptr<cv::Vec3b>(y);
        cv::Vec3b* o = out.ptr<cv::Vec3b>(y);
        for (int x = 0; x < master.cols; ++x) {
            // The shift can point off the page, so the lookup is held to the nearest edge pixel.
            const int sx = std::clamp(cvRound(x + ddx[x]), 0, master.cols - 1);
            const int sy = std::clamp(cvRound(y + ddy[x]), 0, master.rows - 1);
            // Only the region comes from the shifted place; grain and master are read at the pixel
            // itself.
            const int l = std::min<int>(merged.at<ushort>(sy, sx), n - 1);
            float cov = pressure[l];
            // Stretches the grain's contrast: the bare sheet, 150/255, gives a factor of about
            // 0.57 and full grain 1.15, which is why the clamp follows.
            if (cov > 0 && grain[l] >= 0) cov *= grains[grain[l]].at<float>(y, x) * 1.4f - 0.25f;
            cov = std::clamp(cov, 0.f, 1.f);
            // Paper 255 with colour value 51 at cover 0.5 gives 255 * (1 - 0.5 * 0.8) = 153; black
            // stays 0, so no pixel gets lighter than the master.
            for (int ch = 0; ch < 3; ++ch)
                o[x][ch] = cv::saturate_cast<uchar>(m[x][ch] * (1.f - cov * (1.f - colour[l][ch] / 255.f)));
        }
    }

    // Scribbles across the lines, multiplied over whatever is there.
    for (int i = 0; i < style.scribbles; ++i) {
        // White multiplies as 1 and changes nothing. A layer for each scribble means that separate
        // scribbles darken where they cross, while one crossing itself does not.
        cv::Mat layer(master.size(), CV_8UC3, cv::Scalar::all(255));
        const auto& pal = rng.uniform(0, 4) == 0 ? kDark : kLight;
        const cv::Vec3b c = pal[rng.uniform(0, int(pal.size()))];
        std::vector<cv::Point> pts;
        cv::Point2d p(rng.uniform(0.0, double(master.cols)), rng.uniform(0.0, double(master.rows)));
        double a = rng.uniform(0.0, 2 * std::numbers::pi);
        for (int k = 0, len = rng.uniform(6, 20); k < len; ++k) {
            pts.emplace_back(cvRound(p.x), cvRound(p.y));
            // The heading changes by at most 1.2 radians a step, so the path curls instead of
            // jumping about. It may leave the page, where drawing is clipped.
            a += rng.uniform(-1.2, 1.2);
            p += cv::Point2d(std::cos(a), std::sin(a)) * rng.uniform(10.0, 35.0) * scale;
        }
        cv::polylines(layer, pts, false, cv::Scalar(c[0], c[1], c[2]), std::max(2, cvRound(rng.uniform(3.0, 9.0) * scale)), cv::LINE_AA);
        cv::multiply(out, layer, out, 1.0 / 255);
    }
    return out;
}

}  // namespace pagepop::platform

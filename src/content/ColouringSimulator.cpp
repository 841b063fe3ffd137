/*
 * Turns a clean print master into a page that looks coloured in with crayons. The paper between
 * the lines is split into connected areas, and areasInOrder decides the order in which they are
 * coloured. Wax goes onto a separate float layer that starts white; fillArea and scribble both
 * darken it through lay, and the master is multiplied by it at the end. One seeded generator is
 * passed through all these choices, so adding, removing or moving a draw changes what comes after
 * it for the same seed.
 */
#include "content/ColouringSimulator.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "content/SeededRandom.hpp"

namespace pagepop::platform {
namespace {

// Crayon colours, BGR.
const std::array<cv::Vec3b, 12> kCrayons{{
    {45, 45, 215},    // red
    {40, 140, 245},   // orange
    {50, 215, 250},   // yellow
    {90, 205, 120},   // light green
    {60, 150, 50},    // green
    {235, 190, 110},  // sky blue
    {190, 95, 35},    // blue
    {160, 70, 140},   // purple
    {190, 130, 245},  // pink
    {45, 85, 150},    // brown
    {200, 200, 60},   // turquoise
    {150, 150, 150},  // grey
}};
// Index into kCrayons, to be changed along with the order of that table.
constexpr std::size_t kSkyBlue = 5;

cv::Vec3b crayon(SeededRandom& rng) {
    return kCrayons[static_cast<std::size_t>(rng.integer(0, static_cast<int>(kCrayons.size()) - 1))];
}

// Streaks of wax at one angle: noise smeared along the stroke direction, 0..255 around 190.
cv::Mat streaks(cv::Size size, double angleDeg, std::uint64_t seed, double scale) {
    // The noise is made at half size, rounded up so that a one-pixel page still has a sample, and
    // enlarged later.
    const cv::Size small((size.width + 1) / 2, (size.height + 1) / 2);
    cv::Mat noise(small, CV_32F);
    cv::RNG rng(seed);
    rng.fill(noise, cv::RNG::UNIFORM, 0.0F, 1.0F);
    // The lowest bit is set to make the length odd, which gives the kernel a centre pixel: scale 1
    // gives 7, scale 2 gives 14 and then 15.
    const int len = std::max(3, static_cast<int>(std::lround(7 * scale))) | 1;
    cv::Mat kernel = cv::Mat::zeros(len, len, CV_32F);
    const double a = angleDeg * std::numbers::pi / 180.0;
    const cv::Point2d c((len - 1) / 2.0, (len - 1) / 2.0);
    const cv::Point2d d(std::cos(a) * (len - 1) / 2.0, std::sin(a) * (len - 1) / 2.0);
    cv::line(kernel, c - d, c + d, cv::Scalar(1.0), 1, cv::LINE_AA);
    // Weights that sum to 1 smear the noise without shifting its average brightness.
    kernel /= cv::sum(kernel)[0];
    cv::Mat smeared;
    cv::filter2D(noise, smeared, CV_32F, kernel, cv::Point(-1, -1), 0, cv::BORDER_REFLECT);
    cv::Scalar mean, dev;
    cv::meanStdDev(smeared, mean, dev);
    cv::Mat big;
    cv::resize(smeared, big, size, 0, 0, cv::INTER_LINEAR);
    cv::Mat out;
    // Smearing flattens the noise, so it is stretched back to a mean of 0.75 * 255, about 191, and
    // a deviation of 0.3 * 255, about 77. Results outside 0..255 are clipped by the conversion.
    // The floor of 1e-6 avoids dividing by zero when the noise is uniform, as on a one-pixel page.
    big.convertTo(out, CV_8U, 255 * 0.3 / std::max(dev[0], 1e-6), 255 * (0.75 - 0.3 * mean[0] / std::max(dev[0], 1e-6)));
    return out;
}

// Lays crayon of `colour` over `layer` (float BGR, 1 = white paper) where `cover` (0..1) says.
void lay(cv::Mat& layer, const cv::Mat& cover, cv::Vec3b colour) {
    // `cover` must be a float matrix at least as large as `layer`, since only the layer's size is
    // used.
    for (int y = 0; y < layer.rows; ++y) {
        auto* l = layer.ptr<cv::Vec3f>(y);
        const auto* c = cover.ptr<float>(y);
        for (int x = 0; x < layer.cols; ++x) {
            if (c[x] <= 0) {
                continue;
            }
            for (int k = 0; k < 3; ++k) {
                // Multiplying means a second coat can darken but not lighten. Half cover with a
                // channel of 45 gives 1 - 0.5 * (1 - 45/255), about 0.59. Cover must not exceed 1,
                // or the factor could turn negative.
                l[x][k] *= 1.0F - c[x] * (1.0F - colour[k] / 255.0F);
            }
        }
    }
}

struct Intent {
    cv::Point2d at;
    cv::Vec3b colour;
    bool blank;  // the child left this part of the page white
};

// What colour the child had in mind where: neighbouring small areas (bricks, tiles) share it.
std::vector<Intent> intentsOf(cv::Size size, double scale, double fillChance, SeededRandom& rng) {
    std::vector<Intent> intents;
    // One intent per 340 x 340 square at scale 1: a page of 1480 x 2000 gets 25. The scale cancels
    // out for a page of the same proportions. The minimum of 4 also guarantees intendedAt a
    // non-empty list.
    const int intentCount = std::max(4, static_cast<int>(size.area() / (340.0 * 340.0 * scale * scale)));
    for (int i = 0; i < intentCount; ++i) {
        const cv::Point2d at(rng.uniform(0, size.width), rng.uniform(0, size.height));
        const auto c = crayon(rng);
        intents.push_back({at, c, !rng.chance(fillChance)});
    }
    return intents;
}

// Picks the nearest intent, the earlier one on a tie. The list must not be empty, and the result
// refers into it.
const Intent& intendedAt(const std::vector<Intent>& intents, cv::Point2d at) {
    const Intent* best = &intents.front();
    for (const auto& in : intents) {
        if (cv::norm(in.at - at) < cv::norm(best->at - at)) {
            best = &in;
        }
    }
    return *best;
}

// The areas to colour, in an order of their own: OpenCV may number them differently from run
// to run when it labels in parallel, and each area draws from the random sequence in turn.
std::vector<int> areasInOrder(const cv::Mat& labels, const cv::Mat& stats, int count, int minArea) {
    // The label of the top-left pixel is taken as the margin. If that pixel lies on a line the
    // label is 0, which the loop skips anyway.
    const int margin = labels.at<int>(0, 0);  // the paper round the page's border
    std::vector<int> order;
    for (int label = 1; label < count; ++label) {
        if (label != margin && stats.at<int>(label, cv::CC_STAT_AREA) >= minArea) {
            order.push_back(label);
        }
    }
    auto key = [&](int label) {
        // Arrays compare element by element, so areas run from top to bottom, then left to right,
        // with size breaking the remaining ties.
        return std::array<int, 5>{stats.at<int>(label, cv::CC_STAT_TOP), stats.at<int>(label, cv::CC_STAT_LEFT),
                                  stats.at<int>(label, cv::CC_STAT_AREA), stats.at<int>(label, cv::CC_STAT_WIDTH),
                                  stats.at<int>(label, cv::CC_STAT_HEIGHT)};
    };
    std::sort(order.begin(), order.end(), [&](int a, int b) { return key(a) < key(b); });
    return order;
}

// How one area is coloured: with which crayon, how hard, with which streaks, and how far short
// of the lines (-) or over them (+), in pixels.
struct Fill {
    cv::Vec3b colour;
    float pressure;
    // Not owned: it points at one of the caller's wax sheets, which must outlive the fill.
    const cv::Mat* streak;
    // Counted at the 1480-pixel width; fillArea multiplies it by the scale.
    int edge;
};

// Lays `fill` over area `label` of `layer`; a big area fades from its top down, as a sky does.
void fillArea(cv::Mat& layer, const cv::Mat& labels, const cv::Mat& stats, int label, const Fill& fill, bool big,
              double scale, int pad) {
    const cv::Size size = layer.size();
    const cv::Rect box(stats.at<int>(label, cv::CC_STAT_LEFT), stats.at<int>(label, cv::CC_STAT_TOP),
                       stats.at<int>(label, cv::CC_STAT_WIDTH), stats.at<int>(label, cv::CC_STAT_HEIGHT));
    // The box grows by `pad` on all sides to leave room for widening and blur, then is cut to the
    // page. With pad 10, a box from x 5 to 25 becomes -5 to 35, then 0 to 35.
    const cv::Rect roi = (box + cv::Size(2 * pad, 2 * pad) - cv::Point(pad, pad)) & cv::Rect(cv::Point(0, 0), size);
    cv::Mat mask = labels(roi) == label;
    // Edge 4 at scale 0.5 reaches 2 pixels, a 5 x 5 kernel. A reach that rounds to 0 leaves the
    // outline alone.
    const int reach = static_cast<int>(std::lround(std::abs(fill.edge) * scale));
    if (reach > 0) {
        const auto kernel = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * reach + 1, 2 * reach + 1));
        if (fill.edge > 0) {
            cv::dilate(mask, mask, kernel);
        } else {
            // A narrow area can vanish here; its cover is then zero and lay leaves the paper
            // white.
            cv::erode(mask, mask, kernel);
        }
    }
    cv::Mat cover;
    mask.convertTo(cover, CV_32F, 1.0 / 255);
    // Softens the rim. The added 0.3 keeps the blur width above zero on very small pages.
    cv::GaussianBlur(cover, cover, cv::Size(0, 0), 1.2 * scale + 0.3);
    cv::Mat texture;
    (*fill.streak)(roi).convertTo(texture, CV_32F, 1.0 / 255);
    cover = cover.mul(texture) * fill.pressure;
    if (big) {
        for (int y = 0; y < cover.rows; ++y) {
            // Full strength down to about 19% of the height (1.3 - 1.6 * 0.1875 = 1), then falling
            // to nothing at about 81%.
            const float fade = std::clamp(1.3F - 1.6F * static_cast<float>(y) / static_cast<float>(cover.rows), 0.0F, 1.0F);
            cover.row(y) *= fade;
        }
    }
    cv::min(cover, 1.0, cover);
    // `part` shares its pixels with `layer`, so lay writes straight into the page.
    cv::Mat part = layer(roi);
    lay(part, cover, fill.colour);
}

// Scribble `s`: a quick stroke that ignores the lines; the first always runs off the border.
void scribble(cv::Mat& layer, const std::array<cv::Mat, 4>& wax, int s, double scale, SeededRandom& rng) {
    const cv::Size size = layer.size();
    std::vector<cv::Point> path;
    cv::Point2d at;
    // Heading and step count are drawn for the first scribble too, although it replaces both
    // below.
    double heading = rng.uniform(0, 2 * std::numbers::pi);
    int steps = rng.integer(6, 18);
    if (s == 0) {
        const int side = rng.integer(0, 3);
        // The first scribble starts 140 pixels inside a border at scale 1. Ten steps averaging 22
        // pixels travel about 220 towards it.
        const double inset = 140 * scale;
        const double along = rng.uniform(0.2, 0.8);
        const std::array<cv::Point2d, 4> starts{cv::Point2d(along * size.width, inset),
                                                cv::Point2d(size.width - inset, along * size.height),
                                                cv::Point2d(along * size.width, size.height - inset),
                                                cv::Point2d(inset, along * size.height)};
        // Same order as `starts`: top, right, bottom, left. Image y grows downwards, so minus half
        // pi points up.
        const std::array<double, 4> outward{-std::numbers::pi / 2, 0, std::numbers::pi / 2, std::numbers::pi};
        at = starts[static_cast<std::size_t>(side)];
        heading = outward[static_cast<std::size_t>(side)];
        steps = 10;
    } else {
        at = {rng.uniform(0.1, 0.9) * size.width, rng.uniform(0.1, 0.9) * size.height};
    }
    for (int i = 0; i <= steps; ++i) {
        // Points are stored in eighths of a pixel, matching the shift of 3 given to polylines:
        // 100.3 becomes 802, drawn at 100.25. Change both together.
        path.emplace_back(static_cast<int>(std::lround(at.x * 8)), static_cast<int>(std::lround(at.y * 8)));
        const double step = rng.uniform(14, 30) * scale;
        heading += s == 0 ? rng.uniform(-0.25, 0.25) : rng.uniform(-1.4, 1.4);
        at += cv::Point2d(std::cos(heading), std::sin(heading)) * step;
    }
    const int width = std::max(2, static_cast<int>(std::lround(rng.uniform(6, 16) * scale)));
    cv::Mat stroke = cv::Mat::zeros(size, CV_8U);
    cv::polylines(stroke, std::vector<std::vector<cv::Point>>{path}, false, cv::Scalar(255), width, cv::LINE_AA, 3);
    // Limits the float work below to the part of the page the stroke touched.
    const cv::Rect roi = cv::boundingRect(stroke) & cv::Rect(cv::Point(0, 0), size);
    if (roi.empty()) {
        return;
    }
    cv::Mat cover, texture;
    stroke(roi).convertTo(cover, CV_32F, 1.0 / 255);
    wax[static_cast<std::size_t>(s % 4)](roi).convertTo(texture, CV_32F, 1.0 / 255);
    cover = cover.mul(texture) * rng.uniform(0.55, 0.9);
    cv::min(cover, 1.0, cover);
    cv::Mat part = layer(roi);
    lay(part, cover, crayon(rng));
}

}  // namespace

cv::Mat ColouringSimulator::colour(const cv::Mat& master, std::uint64_t seed) const {
    if (master.empty() || master.depth() != CV_8U || (master.channels() != 1 && master.channels() != 3)) {
        throw std::invalid_argument("colouring needs an 8-bit gray or BGR print master");
    }
    cv::Mat gray, masterBgr;
    if (master.channels() == 3) {
        cv::cvtColor(master, gray, cv::COLOR_BGR2GRAY);
        // Shares the caller's pixels instead of copying them, so masterBgr may only be read.
        masterBgr = master;
    } else {
        gray = master;
        cv::cvtColor(master, masterBgr, cv::COLOR_GRAY2BGR);
    }
    const cv::Size size = master.size();
    // A 740-pixel page gives 0.5, halving pen widths and reaches and quartering area limits.
    const double scale = size.width / 1480.0;  // sizes below are tuned on a 1480-pixel-wide page
    SeededRandom rng(seed);

    cv::Mat paper = gray >= kLineThreshold;
    cv::Mat labels, stats, centroids;
    // Neighbours are counted in four directions only, so colour cannot leak diagonally through a
    // thin slanted line. CV_32S matches the later reads as int.
    const int count = cv::connectedComponentsWithStats(paper, labels, stats, centroids, 4, CV_32S);

    std::array<cv::Mat, 4> wax;
    for (std::size_t i = 0; i < wax.size(); ++i) {
        // Angles are 20, 65, 110 and 155 degrees. Multiplying by 4 keeps neighbouring seeds apart:
        // seed 7 uses 29 to 32, seed 8 uses 33 to 36.
        wax[i] = streaks(size, 45.0 * static_cast<double>(i) + 20.0, seed * 4 + i + 1, scale);
    }

    const std::vector<Intent> intents = intentsOf(size, scale, options_.fillChance, rng);
    cv::Mat layer(size, CV_32FC3, cv::Scalar(1, 1, 1));
    const double pageArea = static_cast<double>(size.area());
    const int minArea = std::max(4, static_cast<int>(30 * scale * scale));
    const int pad = static_cast<int>(std::ceil(8 * scale)) + 2;
    for (const int label : areasInOrder(labels, stats, count, minArea)) {
        const int area = stats.at<int>(label, cv::CC_STAT_AREA);
        const bool big = area > 0.12 * pageArea;
        const cv::Point2d centre(centroids.at<double>(label, 0), centroids.at<double>(label, 1));
        cv::Vec3b colour;
        // Areas over 12% of the page are treated as background: 60% are coloured, mostly sky blue,
        // and with lighter pressure.
        if (big) {
            if (!rng.chance(0.6)) {
                continue;
            }
            // Areas over 1.5% of the page choose their own crayon, as do 8% of the smaller ones,
            // which puts an odd colour among matching neighbours.
            colour = rng.chance(0.7) ? kCrayons[kSkyBlue] : crayon(rng);
        } else if (area > 0.015 * pageArea || rng.chance(0.08)) {
            if (!rng.chance(options_.fillChance)) {
                continue;
            }
            colour = crayon(rng);
        } else {
            // Small areas follow the nearest intent, so a wall of bricks mostly shares one colour
            // or stays white together. A further 4% are missed.
            const auto& in = intendedAt(intents, centre);
            if (in.blank || rng.chance(0.04)) {
                continue;
            }
            colour = in.colour;
        }
        const float pressure = static_cast<float>(big ? rng.uniform(0.35, 0.6) : rng.uniform(0.6, 0.95));
        const cv::Mat* streak = &wax[static_cast<std::size_t>(rng.integer(0, 3))];
        const int edge = rng.integer(-2, 4);
        fillArea(layer, labels, stats, label, Fill{colour, pressure, streak, edge}, big, scale, pad);
    }

    // Taking the larger value keeps the range valid when the maximum is set below the minimum.
    const int scribbles = rng.integer(options_.minScribbles, std::max(options_.minScribbles, options_.maxScribbles));
    for (int s = 0; s < scribbles; ++s) scribble(layer, wax, s, scale, rng);

    cv::Mat out;
    masterBgr.convertTo(out, CV_32FC3);
    // White paper takes on the crayon colour, while black lines stay black since zero times any
    // factor is zero. At a factor of 0.59, a channel of 255 drops to about 150.
    out = out.mul(layer);
    out.convertTo(out, CV_8UC3);
    return out;
}

// Returns a square whatever the page's proportions, so a tall page is squashed. INTER_AREA
// averages the pixels when shrinking, which smooths streaks and thin lines into their
// surroundings.
cv::Mat ColouringSimulator::groundTruth(const cv::Mat& coloured, int size) {
    cv::Mat out;
    cv::resize(coloured, out, cv::Size(size, size), 0, 0, cv::INTER_AREA);
    return out;
}

}  // namespace pagepop::platform

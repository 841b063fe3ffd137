/*
 * Draws a black-on-white colouring page in layers: a double frame, a wavy ground line, clouds, a
 * grid of twelve motifs, then tufts and pebbles. Sizes derive from one hundredth of the page width
 * or from the grid's cells, so the layout scales with the page. One random generator, seeded once,
 * is passed through all steps, so an added or removed draw changes everything drawn after it. Pen
 * carries the image and line thickness, and drawMotif places its shapes in coordinates relative to
 * a centre, radius and turn.
 */
#include "content/LineArtGenerator.hpp"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <numbers>
#include <vector>

namespace pagepop::platform {

namespace {

constexpr double kPi = std::numbers::pi;

// Draws in sixteenths of a pixel: p multiplies by 16 and every OpenCV call passes shift 4 to
// divide it out again, so x = 10.3 becomes 165, or 10.3125 pixels. Radii and ellipse axes need the
// same factor. The image is held by reference and must outlive the pen.
struct Pen {
    cv::Mat& img;
    int thick;
    void line(cv::Point2d a, cv::Point2d b) const { cv::line(img, p(a), p(b), cv::Scalar::all(0), thick, cv::LINE_AA, 4); }
    void poly(const std::vector<cv::Point2d>& pts, bool closed = true) const {
        std::vector<cv::Point> q;
        for (const auto& x : pts) q.push_back(p(x));
        cv::polylines(img, q, closed, cv::Scalar::all(0), thick, cv::LINE_AA, 4);
    }
    void ellipse(cv::Point2d c, cv::Size2d axes, double angleDeg) const {
        cv::ellipse(img, p(c), cv::Size(cvRound(axes.width * 16), cvRound(axes.height * 16)), angleDeg, 0, 360,
                    cv::Scalar::all(0), thick, cv::LINE_AA, 4);
    }
    void dot(cv::Point2d c, double r) const { cv::circle(img, p(c), cvRound(r * 16), cv::Scalar::all(0), cv::FILLED, cv::LINE_AA, 4); }
    static cv::Point p(cv::Point2d a) { return {cvRound(a.x * 16), cvRound(a.y * 16)}; }
};

// With y pointing down, a positive angle turns clockwise on the page, the same sense as
// cv::ellipse's angle, so outlines and ellipses of one motif turn together. This takes radians,
// cv::ellipse degrees.
cv::Point2d rot(cv::Point2d v, double a) { return {v.x * std::cos(a) - v.y * std::sin(a), v.x * std::sin(a) + v.y * std::cos(a)}; }

// One motif centred at c with radius r, turned by angle a.
void drawMotif(const Pen& pen, cv::RNG& rng, cv::Point2d c, double r, double a) {
    // Maps motif coordinates, about -1 to 1 with negative y upwards, to page pixels: at(0, -0.85)
    // is the house's roof peak, 0.85 r above the centre before turning.
    auto at = [&](double x, double y) { return c + rot({x * r, y * r}, a); };
    // The upper bound is exclusive, so this gives 0 to 7, and 7 lands in default. A new case needs
    // a higher bound to be reached.
    switch (rng.uniform(0, 8)) {
    case 0: {  // house
        pen.poly({at(-0.7, -0.1), at(0.7, -0.1), at(0.7, 0.8), at(-0.7, 0.8)});
        pen.poly({at(-0.85, -0.1), at(0, -0.85), at(0.85, -0.1)});
        pen.poly({at(-0.15, 0.8), at(-0.15, 0.35), at(0.15, 0.35), at(0.15, 0.8)}, false);
        pen.poly({at(-0.55, 0.05), at(-0.3, 0.05), at(-0.3, 0.3), at(-0.55, 0.3)});
        pen.poly({at(0.3, 0.05), at(0.55, 0.05), at(0.55, 0.3), at(0.3, 0.3)});
        pen.line(at(-0.425, 0.05), at(-0.425, 0.3));
        pen.line(at(0.3, 0.175), at(0.55, 0.175));
        break;
    }
    case 1: {  // sun with rays
        pen.ellipse(c, {0.45 * r, 0.45 * r}, 0);
        const int rays = rng.uniform(7, 13);
        for (int i = 0; i < rays; ++i) {
            const double t = a + 2 * kPi * i / rays;
            // Rays start at 0.6 r, clear of the disc's 0.45 r, and end at 0.85 r or r in turn.
            // With an odd count the last and first rays are both short.
            pen.line(c + rot({0.6 * r, 0}, t), c + rot({(0.85 + 0.15 * (i % 2)) * r, 0}, t));
        }
        pen.dot(at(-0.15, -0.1), r * 0.05);
        pen.dot(at(0.15, -0.1), r * 0.05);
        break;
    }
    case 2: {  // flower
        const int petals = rng.uniform(5, 9);
        for (int i = 0; i < petals; ++i) {
            const double t = a + 2 * kPi * i / petals;
            // Each petal's long axis points outwards and spans 0.18 r to 0.82 r, so its inner end
            // crosses the 0.2 r centre disc.
            pen.ellipse(c + rot({0.5 * r, 0}, t), {0.32 * r, 0.16 * r}, t * 180 / kPi);
        }
        pen.ellipse(c, {0.2 * r, 0.2 * r}, 0);
        break;
    }
    case 3: {  // star
        const int n = rng.uniform(5, 8);
        std::vector<cv::Point2d> pts;
        for (int i = 0; i < 2 * n; ++i) {
            const double t = a + kPi * i / n;
            // Even points are tips, odd ones notches; with n = 5 that makes ten points 36 degrees
            // apart.
            pts.push_back(c + rot({(i % 2 ? 0.4 : 0.95) * r, 0}, t));
        }
        pen.poly(pts);
        break;
    }
    case 4: {  // fish
        pen.ellipse(c, {0.6 * r, 0.35 * r}, a * 180 / kPi);
        // The tail begins at 0.55, inside the body's end at 0.6, so the two outlines cross and
        // leave no gap.
        pen.poly({at(0.55, 0), at(0.95, -0.35), at(0.95, 0.35)});
        pen.dot(at(-0.35, -0.08), r * 0.06);
        pen.line(at(-0.1, -0.3), at(-0.1, 0.3));
        break;
    }
    case 5: {  // tree
        pen.poly({at(-0.12, 0.95), at(-0.12, 0.3), at(0.12, 0.3), at(0.12, 0.95)}, false);
        for (int i = 0; i < 5; ++i) {
            // Five crown circles fan out around straight up, 0.6 radians apart; their centres lie
            // closer than their radii, so the outlines overlap and split the crown into small
            // areas.
            const double t = -kPi / 2 + (i - 2) * 0.6;
            pen.ellipse(at(0.35 * std::cos(t), -0.15 + 0.35 * std::sin(t)), {0.3 * r, 0.28 * r}, 0);
        }
        break;
    }
    case 6: {  // balloon with string and bow
        pen.ellipse(at(0, -0.25), {0.45 * r, 0.55 * r}, a * 180 / kPi);
        // The knot's tip at 0.3 meets the balloon's lowest point, -0.25 + 0.55, and the string
        // starts at the knot's base, 0.4.
        pen.poly({at(0, 0.3), at(-0.08, 0.4), at(0.08, 0.4)});
        std::vector<cv::Point2d> s;
        for (int i = 0; i <= 8; ++i) s.push_back(at(0.08 * std::sin(i * 1.3), 0.4 + 0.07 * i));
        pen.poly(s, false);
        break;
    }
    default: {  // heart with stripes
        std::vector<cv::Point2d> pts;
        for (int i = 0; i < 40; ++i) {
            const double t = 2 * kPi * i / 40;
            const double x = 16 * std::pow(std::sin(t), 3) / 17.0;
            // The curve has y upwards, hence the minus sign. Dividing by 17 fits it to the radius:
            // t = 0 gives the notch at -5/17, and t = pi gives the lower tip at exactly 1.
            const double y = -(13 * std::cos(t) - 5 * std::cos(2 * t) - 2 * std::cos(3 * t) - std::cos(4 * t)) / 17.0;
            pts.push_back(at(x, y));
        }
        pen.poly(pts);
        pen.line(at(-0.5, -0.1), at(0.5, -0.1));
        pen.line(at(-0.35, 0.25), at(0.35, 0.25));
        break;
    }
    }
}

}  // namespace

cv::Mat LineArtGenerator::generate(std::uint64_t seed, cv::Size size) {
    cv::Mat img(size, CV_8UC3, cv::Scalar::all(255));
    // The unsigned product wraps around, which is well defined; the odd factor keeps different
    // seeds different.
    cv::RNG rng(seed * 0x9E3779B97F4A7C15ULL + 12345);
    const double unit = size.width / 100.0;  // one hundredth of the page width
    // At 1240 pixels wide a unit is 12.4 pixels, giving pens of 6 and 4 pixels; the minimums keep
    // lines visible on small pages.
    const Pen thickPen{img, std::max(2, cvRound(unit * 0.45))};
    const Pen thinPen{img, std::max(1, cvRound(unit * 0.3))};

    // Framed border with corner ornaments: it bounds the page and gives strong corners.
    const double m = 4 * unit, m2 = 6 * unit;
    const double W = size.width, H = size.height;
    thickPen.poly({{m, m}, {W - m, m}, {W - m, H - m}, {m, H - m}});
    thinPen.poly({{m2, m2}, {W - m2, m2}, {W - m2, H - m2}, {m2, H - m2}});
    for (const auto& c : {cv::Point2d{m2, m2}, {W - m2, m2}, {W - m2, H - m2}, {m2, H - m2}}) {
        thinPen.ellipse(c, {2.2 * unit, 2.2 * unit}, 0);
        thinPen.dot(c, 0.8 * unit);
    }
    // A scalloped ground line and a few clouds across the top.
    std::vector<cv::Point2d> ground;
    const double gy = H * rng.uniform(0.78, 0.86);
    // One point per unit along a sine 1.5 units high; the random phase added at each point makes
    // the line uneven, as if drawn by hand.
    for (double x = m2; x <= W - m2; x += unit) ground.push_back({x, gy + 1.5 * unit * std::sin(x / (6 * unit) + rng.uniform(0.0, 0.3))});
    thickPen.poly(ground, false);
    for (int i = 0, n = rng.uniform(2, 4); i < n; ++i) {
        const cv::Point2d c{rng.uniform(m2 + 10 * unit, W - m2 - 10 * unit), rng.uniform(m2 + 6 * unit, m2 + 12 * unit)};
        // Puffs are 8 units wide but 4.5 apart, so they overlap, with the middle one raised.
        for (int j = -1; j <= 1; ++j) thinPen.ellipse(c + cv::Point2d(j * 4.5 * unit, (j == 0 ? -1.5 : 0) * unit), {4 * unit, 3 * unit}, 0);
    }
    // Motifs on a jittered grid over the middle of the page.
    const int cols = 3, rows = 4;
    // Cloud puffs reach at most 15 units below the inner frame, so cells starting at 18 lie
    // beneath them.
    const double x0 = m2 + 4 * unit, y0 = m2 + 18 * unit;
    const double cw = (W - m2 - 4 * unit - x0) / cols, ch = (gy - 4 * unit - y0) / rows;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            // A radius above half the cell, together with the shifted centre, lets neighbouring
            // motifs touch or overlap.
            const double rad = std::min(cw, ch) * rng.uniform(0.44, 0.58);
            const cv::Point2d centre{x0 + (c + 0.5) * cw + rng.uniform(-0.1, 0.1) * cw,
                                     y0 + (r + 0.5) * ch + rng.uniform(-0.1, 0.1) * ch};
            drawMotif(rng.uniform(0, 3) == 0 ? thinPen : thickPen, rng, centre, rad, rng.uniform(-0.5, 0.5));
        }
    }
    // Grass tufts and pebbles below the ground line.
    for (int i = 0, n = rng.uniform(10, 18); i < n; ++i) {
        const cv::Point2d b{rng.uniform(m2 + 2 * unit, W - m2 - 2 * unit), rng.uniform(gy + 4 * unit, H - m2 - 2 * unit)};
        // An integer draw of 0 or 1: half tufts, half pebbles.
        if (rng.uniform(0, 2)) {
            thinPen.poly({b + cv::Point2d(-1.5 * unit, 0), b + cv::Point2d(-0.5 * unit, -2.5 * unit), b + cv::Point2d(0, 0),
                          b + cv::Point2d(0.8 * unit, -2.2 * unit), b + cv::Point2d(1.5 * unit, 0)}, false);
        } else {
            thinPen.ellipse(b, {rng.uniform(1.0, 2.0) * unit, rng.uniform(0.6, 1.2) * unit}, rng.uniform(0.0, 180.0));
        }
    }
    return img;
}

}  // namespace pagepop::platform

/*
 * Draws the whole line-art page as one single-channel image: border, corner signs, title, scenery,
 * name field and the flat panels of the house and tree. A pen made from the page alone works in
 * page pixels, while a pen made with a panel takes that panel's own coordinates, so wall and roof
 * details keep their place if the panel moves. Walls and roofs are built in the same order:
 * texture first with the openings left blank, then the features, then the heavy cut outline on
 * top. One random generator is handed from step to step, so the order of the calls in draw() is
 * part of the picture.
 */
#include "content/pagegen/HousePageArt.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "content/pagegen/LineArtPen.hpp"
#include "content/SeededRandom.hpp"
#include "content/pagegen/StrokeFont.hpp"

namespace pagepop::platform {
namespace {

using P = cv::Point2d;
using Poly = std::vector<P>;

// Stroke widths. sky() adds and subtracts half of kFeature to radii given in page pixels, so for
// the cloud at least the unit is the page pixel.
constexpr int kCut = 6;      // panel outlines: where the net is cut and folded
constexpr int kFeature = 5;  // windows, doors, scenery
constexpr int kDetail = 3;   // bricks, tiles, bark, panes
// The single starting value for all the random numbers on the page. Changing it moves bricks,
// tiles, plank joints, border cells, tufts and handwriting together.
constexpr std::uint64_t kArtSeed = 20240611;

// Since y runs down on the page and on the panels, growing angles turn clockwise here: 0 points
// right, 90 down, 180 left and 270 up.
double rad(double deg) { return deg * std::numbers::pi / 180.0; }

Poly rect(double x0, double y0, double x1, double y1) { return LineArtPen::rect(x0, y0, x1, y1); }
Poly ellipse(P c, double rx, double ry) { return LineArtPen::ellipse(c, rx, ry); }
Poly circle(P c, double r) { return LineArtPen::ellipse(c, r, r); }

// Joins the two runs as they are. A point that ends `a` and also starts `b` stays in twice, as
// happens at the tips of crescent().
Poly concat(Poly a, const Poly& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A door or window with a round top: sides from `bottom` up to `spring`, a half circle over them.
Poly arched(double left, double right, double spring, double bottom) {
    // The radius is half the width, so the top lies that far above `spring`. The front door,
    // arched(10, 24, 22, 45), has r = 7 and reaches up to y = 15.
    const double r = (right - left) / 2;
    return concat(concat({P(left, bottom)}, LineArtPen::arc(P(left + r, spring), r, r, 180, 360)), {P(right, bottom)});
}

// Walks round the centre in steps of 180 / points degrees, switching between the outer and the
// inner radius. The -90 puts the first tip straight up when `turnDeg` is 0; with 5 points the next
// corner is an inner one 36 degrees on.
Poly star(P c, double outer, double inner, int points, double turnDeg) {
    Poly out;
    for (int i = 0; i < 2 * points; ++i) {
        const double a = rad(turnDeg - 90 + 180.0 * i / points);
        const double r = i % 2 == 0 ? outer : inner;
        out.emplace_back(c.x + r * std::cos(a), c.y + r * std::sin(a));
    }
    return out;
}

// Traces the well-known heart curve, whose x runs from -16 to 16, so dividing by 32 makes `size`
// the full width. The curve's y points up and is subtracted for the page. `c` is not the middle of
// the height: the notch lies 5/32 of `size` above it and the tip 17/32 below, which is about 55
// for a size of 104.
Poly heart(P c, double size) {
    Poly out;
    for (int i = 0; i < 96; ++i) {
        const double t = 2 * std::numbers::pi * i / 96;
        const double x = 16 * std::pow(std::sin(t), 3);
        const double y = 13 * std::cos(t) - 5 * std::cos(2 * t) - 2 * std::cos(3 * t) - std::cos(4 * t);
        out.emplace_back(c.x + x * size / 32, c.y - y * size / 32);
    }
    return out;
}

// A leaf: two arcs meeting in points at `a` and `b`.
Poly leaf(P a, P b, double fatness) {
    const P d = b - a;
    // `n` is the leaf's direction turned by 90 degrees and scaled, so `fatness` is the half width
    // at the middle as a share of the length: at 0.3, a leaf 10 long is 6 wide.
    const P n(-d.y * fatness, d.x * fatness);
    Poly out;
    for (int i = 0; i <= 16; ++i) {
        const double t = i / 16.0;
        out.push_back(a + d * t + n * std::sin(t * std::numbers::pi));
    }
    // The way back runs from 15 to 1 because both tips are already in the outline from the way
    // out, where the sine is zero.
    for (int i = 15; i > 0; --i) {
        const double t = i / 16.0;
        out.push_back(a + d * t - n * std::sin(t * std::numbers::pi));
    }
    return out;
}

// Lines drawn on a layer of their own and kept only inside `clip` and outside `holes`, so
// bricks and tiles stop at the outlines that close them.
void textured(cv::Mat& page, const PagePanel& panel, const Poly& clip, const std::vector<Poly>& holes,
              const std::function<void(const LineArtPen&)>& draw) {
    // Layer and mask have the page's size so that a pen for the same panel puts its marks on the
    // same pixels in all three images.
    cv::Mat layer(page.size(), CV_8UC1, cv::Scalar(LineArtPen::kPaper));
    cv::Mat mask(page.size(), CV_8UC1, cv::Scalar(0));
    draw(LineArtPen(layer, panel));
    const LineArtPen m(mask, panel);
    // The clip has to be filled before the holes, which then cut their areas out of it again.
    // Where a hole reaches past the clip it changes nothing, so one list of holes can serve
    // several clips, as in gableWall().
    m.fill(clip, 255);
    for (const auto& h : holes) {
        m.fill(h, 0);
    }
    cv::Mat darker;
    // Taking the darker pixel keeps ink that is already on the page; copying the layer itself
    // would put its blank paper over it. Outside the mask the page stays untouched.
    cv::min(page, layer, darker);
    darker.copyTo(page, mask);
}

// Rows run one past the bottom and lines stick out by 1 at both sides so that no gap shows at the
// outline. Call it through textured(), which cuts off the excess.
void bricks(const LineArtPen& pen, cv::Size2d size, double top, double rowH, SeededRandom& rng) {
    for (double y = top; y < size.height + rowH; y += rowH) {
        pen.line(P(-1, y), P(size.width + 1, y), kDetail);
        // Each row starts at its own random offset to the left of the panel, so the upright joints
        // don't line up from row to row. The first joint falls between -1.5 and 10.5.
        double x = -rng.uniform(0, 8);
        while (x < size.width) {
            x += rng.uniform(6.5, 10.5);
            pen.line(P(x, y), P(x, y + rowH), kDetail);
        }
    }
}

// Starts one row down, since the panel's top needs no line of its own. It covers the full panel
// size, so in a gable the clip has to cut off the slopes and everything below the eaves.
void planks(const LineArtPen& pen, cv::Size2d size, double rowH, SeededRandom& rng) {
    for (double y = rowH; y < size.height; y += rowH) {
        pen.line(P(-1, y), P(size.width + 1, y), kDetail);
        const double joint = rng.uniform(0.2, 0.8) * size.width;
        pen.line(P(joint, y), P(joint, y + rowH), kDetail);
        // The knot's place is drawn before the chance decides whether it appears. Each row thus
        // takes the same three random values, and altering the chance doesn't shift the rows after
        // it.
        const P knot(rng.uniform(0.15, 0.85) * size.width, y + rowH / 2);
        if (rng.chance(0.4)) {
            pen.polyline(ellipse(knot, 1.2, 0.6), true, kDetail);
        }
    }
}

// Rows of rounded tiles hanging from the top edge down.
void tiles(const LineArtPen& pen, cv::Size2d size, double rowH, SeededRandom& rng) {
    for (double y = 0; y < size.height; y += rowH) {
        pen.line(P(-1, y), P(size.width + 1, y), kDetail);
        double x = -rng.uniform(0, 7);
        while (x < size.width) {
            const double w = rng.uniform(6, 8.5);
            // Running from 180 down to 0 takes the arc through 90, the downward side. Its depth is
            // a full `rowH`, so the tip of each tile touches the line of the next row.
            pen.polyline(LineArtPen::arc(P(x + w / 2, y), w / 2, rowH, 180, 0, 24), false, kDetail);
            x += w;
        }
    }
}

// Marks that read as handwriting: loops of a stretched cycloid, in words.
void handwriting(const LineArtPen& pen, P start, double length, double height, SeededRandom& rng, int width) {
    double x = start.x;
    const double end = start.x + length;
    // No new word starts within two heights of the end, but the last letter and its tail may still
    // pass it, by up to 1.1 heights (0.8 for the letter, 0.3 for the tail). Leave that much room
    // on the right.
    while (x < end - 2 * height) {
        const int letters = rng.integer(2, 6);
        Poly word;
        for (int l = 0; l < letters && x < end; ++l) {
            const double w = height * rng.uniform(0.45, 0.8);
            // About one letter in four is a tall one. The space above the line must allow for 1.8
            // heights: on the front wall's plate that is 32.6 - 1.8 * 2.2 = 28.64, just under the
            // plate's top at 28.
            const double tall = rng.chance(0.25) ? 1.8 : 1.0;
            // One turn of the cycloid moves on by 2 * pi * r, which is exactly the letter's width
            // `w`, so the next letter starts where this one ends.
            const double r = w / (2 * std::numbers::pi);
            // `d` must be larger than `r`: only then does the pen run backwards at the top of the
            // stroke and close a loop. With `d` equal to or below `r` the word would become a
            // plain wave.
            const double d = 1.7 * r;
            // Stops one step before the full turn, because that point is the first point of the
            // next letter, or lies at the start of the tail.
            for (int i = 0; i < 16; ++i) {
                const double t = 2 * std::numbers::pi * i / 16;
                const double lift = (1 - std::cos(t)) / 2;  // 0 on the line, 1 at the loop's top
                word.emplace_back(x + r * t + d * std::sin(t), start.y - lift * height * tall);
            }
            x += w;
        }
        word.emplace_back(x + 0.3 * height, start.y);
        pen.polyline(word, false, width);
        x += height * rng.uniform(0.8, 1.3);
    }
}

// Turns each point of an upright ellipse about its centre and then moves it to `c`. A positive
// angle turns it clockwise on the page, as y runs down.
Poly rotatedEllipse(P c, double rx, double ry, double angleDeg) {
    Poly out;
    const double ca = std::cos(rad(angleDeg)), sa = std::sin(rad(angleDeg));
    for (const auto& p : LineArtPen::ellipse(P(0, 0), rx, ry, 48)) {
        out.emplace_back(c.x + p.x * ca - p.y * sa, c.y + p.x * sa + p.y * ca);
    }
    return out;
}

// Four quarter arcs, clockwise from the top right corner; the straight sides appear where one
// arc's end is joined to the next one's start. `r` must not exceed half the shorter side, or the
// arcs cross. The name box is 86 high with r = 26, which leaves 34 straight.
Poly roundedRect(double x0, double y0, double x1, double y1, double r) {
    Poly out = LineArtPen::arc(P(x1 - r, y0 + r), r, r, 270, 360, 12);
    out = concat(out, LineArtPen::arc(P(x1 - r, y1 - r), r, r, 0, 90, 12));
    out = concat(out, LineArtPen::arc(P(x0 + r, y1 - r), r, r, 90, 180, 12));
    return concat(out, LineArtPen::arc(P(x0 + r, y0 + r), r, r, 180, 270, 12));
}

// A shape whose outline has `bumps` round bulges, like a cloud or a tree's crown.
Poly bumpy(P c, double inner, double outer, int bumps) {
    Poly out;
    for (int i = 0; i < 360; ++i) {
        const double a = rad(i);
        // Over a full circle the sine passes through `bumps` half waves, and its absolute value
        // turns each into a bulge. The radius is `inner` in the notches and `outer` at the peaks.
        // `bumps` is a whole number, so the outline ends at the radius it began with.
        const double r = inner + (outer - inner) * std::abs(std::sin(a * bumps / 2.0));
        out.emplace_back(c.x + r * std::cos(a), c.y + r * std::sin(a));
    }
    return out;
}

// A framed window of cols x rows panes; returns the panes.
std::vector<Poly> paned(const LineArtPen& pen, double x0, double y0, double x1, double y1, int cols, int rows,
                        double frame, double bar) {
    pen.shape(rect(x0, y0, x1, y1), kFeature);
    std::vector<Poly> panes;
    // What is left after the frame on both sides and the bars between panes is shared equally. The
    // front window is 20 wide: (20 - 2 * 1.3 - 1.2) / 2 = 8.1 for each pane.
    const double w = (x1 - x0 - 2 * frame - (cols - 1) * bar) / cols;
    const double h = (y1 - y0 - 2 * frame - (rows - 1) * bar) / rows;
    // Panes come back row by row, so index 0 is the top left one. Callers rely on that and on the
    // corner order within a pane: 0 and 1 are the top corners, 2 is at the bottom right.
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const double px = x0 + frame + c * (w + bar), py = y0 + frame + r * (h + bar);
            panes.push_back(rect(px, py, px + w, py + h));
            pen.polyline(panes.back(), true, kDetail);
        }
    }
    return panes;
}

// The shapes are named before anything is drawn because they are needed twice: as holes in the
// bricks and as outlines afterwards. A feature that should stand on blank wall has to be added to
// the hole list too.
void frontWall(cv::Mat& page, const PagePanel& p, SeededRandom& rng) {
    const LineArtPen pen(page, p);
    const Poly door = arched(10, 24, 22, 45);
    const Poly window = rect(32, 9, 52, 27);
    const Poly box = rect(31, 27, 53, 31.5);
    const Poly porthole = circle(P(62, 15), 6);
    const Poly lamp{P(26.4, 18.4), P(29.4, 18.4), P(28.9, 22.6), P(26.9, 22.6)};
    const Poly plate = rect(56, 28, 68, 34.5);
    textured(page, p, p.outline, {door, window, box, porthole, lamp, plate},
             [&](const LineArtPen& t) { bricks(t, p.size, 0, 4.2, rng); });

    pen.shape(door, kFeature);
    pen.polyline(LineArtPen::arc(P(17, 22), 5, 5, 180, 360), false, kDetail);
    pen.line(P(10, 22), P(24, 22), kDetail);
    // Rays of the fanlight, ending on the arc of radius 5 about the same centre. 270 points
    // straight up, the others lean 55 degrees to each side.
    for (double a : {215.0, 270.0, 325.0}) {
        pen.line(P(17, 22), P(17 + 5 * std::cos(rad(a)), 22 + 5 * std::sin(rad(a))), kDetail);
    }
    pen.shape(rect(12, 24.5, 16.4, 33), kDetail);
    pen.shape(rect(17.6, 24.5, 22, 33), kDetail);
    pen.shape(rect(12, 35.5, 22, 43.5), kDetail);
    pen.shape(rect(14.5, 38.6, 19.5, 40.2), kDetail);
    pen.circle(P(20.8, 34.3), 0.8, kDetail);

    const auto panes = paned(pen, 32, 9, 52, 27, 2, 2, 1.3, 1.2);
    // A curtain drawn back in the top-left pane.
    const auto& tl = panes[0];
    // Control points of a quadratic curve, taken from the pane's top left corner: it starts 3.8
    // along the top edge and ends 5.8 down the left edge. Both lie within the pane of 8.1 by 7.1.
    const P c0(tl[0].x + 3.8, tl[0].y), c1(tl[0].x + 2.6, tl[0].y + 4.6), c2(tl[0].x, tl[0].y + 5.8);
    Poly curtain;
    for (int i = 0; i <= 16; ++i) {
        const double t = i / 16.0;
        curtain.push_back(c0 * ((1 - t) * (1 - t)) + c1 * (2 * t * (1 - t)) + c2 * (t * t));
    }
    pen.polyline(curtain, false, kDetail);
    pen.shape(box, kFeature);
    pen.line(P(38, 27), P(38, 31.5), kDetail);
    pen.line(P(46.5, 27), P(46.5, 31.5), kDetail);
    for (const P head : {P(35.5, 23.4), P(40.2, 22.4), P(45.3, 23.7), P(49.2, 22.8)}) {
        pen.line(P(head.x, 27), head, kDetail);
        // The turn depends on the flower's x, so the heads don't all point the same way.
        pen.shape(star(head, 1.6, 0.9, 5, head.x * 7), kDetail);
    }

    pen.shape(porthole, kFeature);
    pen.polyline(circle(P(62, 15), 4.7), true, kDetail);
    // A cat looking out.
    pen.shape({P(60.2, 16.2), P(60.5, 13.3), P(61.9, 15.1)}, kDetail);
    pen.shape({P(63.8, 16.2), P(63.5, 13.3), P(62.1, 15.1)}, kDetail);
    pen.shape(ellipse(P(62, 17.1), 2.3, 1.9), kDetail);
    pen.dot(P(61.2, 16.8), 0.35);
    pen.dot(P(62.8, 16.8), 0.35);
    pen.line(P(59.2, 17.9), P(60.9, 17.6), 2);
    pen.line(P(63.1, 17.6), P(64.8, 17.9), 2);

    pen.line(P(24, 20.2), P(26.6, 20.2), kDetail);
    pen.shape(lamp, kFeature);
    pen.line(P(26, 18.2), P(29.8, 18.2), kDetail);

    pen.shape(plate, kFeature);
    handwriting(pen, P(57.6, 32.6), 9.8, 2.2, rng, 2);
    // Drawn last so that the cut line lies unbroken over whatever reaches the edge of the panel.
    // The other walls and the roofs end the same way.
    pen.polyline(p.outline, true, kCut);
}

void backWall(cv::Mat& page, const PagePanel& p, SeededRandom& rng) {
    const LineArtPen pen(page, p);
    const Poly door = rect(46, 18, 58, 45);
    const Poly windowC = rect(8, 10, 22, 25);
    const Poly sill = rect(7, 25, 23, 27);
    const Poly windowD = rect(27, 10, 39, 22);
    std::vector<Poly> ivy;
    Poly stem;
    for (double y = 45; y >= 5; y -= 0.5) {
        stem.emplace_back(66 + 1.6 * std::sin(y / 3.2), y);
    }
    for (double y = 41; y > 7; y -= 4.2) {
        // The same sine as the stem's, so every leaf begins on the stem. Change both formulas
        // together.
        const P s(66 + 1.6 * std::sin(y / 3.2), y);
        // The side follows the whole part of y: 41 gives a leaf to the left, 36.8 and 32.6 both
        // give one to the right, so the leaves don't strictly alternate.
        const double side = static_cast<int>(y) % 2 == 0 ? 1 : -1;
        ivy.push_back(leaf(s, s + P(3.4 * side, -1.6), 0.32));
    }
    std::vector<Poly> holes{door, windowC, sill, windowD};
    // The leaves are cut out of the bricks, while the thin stem is drawn straight over them.
    holes.insert(holes.end(), ivy.begin(), ivy.end());
    textured(page, p, p.outline, holes, [&](const LineArtPen& t) { bricks(t, p.size, 0, 5, rng); });

    pen.shape(door, kFeature);
    pen.circle(P(52, 23.5), 2.8, kDetail);
    pen.line(P(49.2, 23.5), P(54.8, 23.5), kDetail);
    for (double y : {29.0, 34.5, 40.0}) {
        pen.line(P(46, y), P(58, y), kDetail);
    }
    pen.circle(P(56.2, 31.7), 0.8, kDetail);

    const auto blind = paned(pen, 8, 10, 22, 25, 1, 1, 1.2, 0)[0];
    // A blind that is partly down. The pane runs from 11.2 to 23.8, so the slats lie at 13, 14.8,
    // 16.6 and 18.4, and the cord ends close to the last one.
    for (double y = blind[0].y + 1.8; y < blind[2].y - 5; y += 1.8) {
        pen.line(P(blind[0].x, y), P(blind[1].x, y), 2);
    }
    pen.line(P(15, blind[0].y), P(15, blind[2].y - 5.5), 2);
    pen.shape(sill, kFeature);

    const auto panes = paned(pen, 27, 10, 39, 22, 2, 1, 1.2, 1.0);
    // The plant is placed from the pane's bottom and middle, so it follows the window if the frame
    // or the bar changes.
    const double bottom = panes[0][2].y;
    const double mid = (panes[0][0].x + panes[0][1].x) / 2;
    pen.shape(leaf(P(mid, bottom - 2.6), P(mid - 1.9, bottom - 6.6), 0.3), kDetail);
    pen.shape(leaf(P(mid, bottom - 2.6), P(mid + 2.0, bottom - 7.2), 0.3), kDetail);
    pen.shape({P(mid - 1.6, bottom), P(mid + 1.6, bottom), P(mid + 1.9, bottom - 2.6), P(mid - 1.9, bottom - 2.6)},
              kDetail);

    pen.polyline(stem, false, kDetail);
    for (const auto& l : ivy) {
        pen.shape(l, kDetail);
    }
    pen.polyline(p.outline, true, kCut);
}

// The side walls: boards in the gable, bricks below the eaves.
void gableWall(cv::Mat& page, const PagePanel& p, const std::vector<Poly>& holes, SeededRandom& rng) {
    // Relies on the outline starting with one eaves corner, the ridge and the other eaves corner,
    // in that order. The first three points then form the gable, and the line between points 0 and
    // 2 parts boards from bricks.
    const double eaves = p.outline[0].y;
    const Poly gable{p.outline[0], p.outline[1], p.outline[2]};
    const Poly wall = rect(0, eaves, p.size.width, p.size.height);
    // Both calls get the same holes, so an opening may lie in either part or across the eaves
    // line. The boards take their random numbers before the bricks do.
    textured(page, p, gable, holes, [&](const LineArtPen& t) { planks(t, p.size, 4.5, rng); });
    textured(page, p, wall, holes, [&](const LineArtPen& t) { bricks(t, p.size, eaves, 4.2, rng); });
    LineArtPen(page, p).line(p.outline[0], p.outline[2], kFeature);
}

void leftWall(cv::Mat& page, const PagePanel& p, SeededRandom& rng) {
    const LineArtPen pen(page, p);
    const Poly attic = circle(P(25, 15.5), 5.2);
    const Poly shutterL = rect(11, 38, 16.4, 56);
    const Poly shutterR = rect(33.6, 38, 39, 56);
    const Poly window = rect(17, 38, 33, 56);
    Poly bush;
    for (int i = 0; i <= 180; ++i) {
        const double a = rad(180 + i);
        // The half ellipse holds three and a half bulges, so its two feet differ: the left one
        // starts on a peak, 8.4 from the middle, and the right one ends in a notch at 7.5.
        const double r = 1 + 0.12 * std::abs(std::sin(a * 3.5));
        bush.emplace_back(41.5 + 7.5 * r * std::cos(a), 72 + 9 * r * std::sin(a));
    }
    gableWall(page, p, {attic, shutterL, shutterR, window, bush}, rng);

    pen.shape(attic, kFeature);
    pen.polyline(circle(P(25, 15.5), 3.9), true, kDetail);
    pen.line(P(21.1, 15.5), P(28.9, 15.5), kDetail);
    pen.line(P(25, 11.6), P(25, 19.4), kDetail);

    paned(pen, 17, 38, 33, 56, 2, 2, 1.2, 1.0);
    for (const auto& s : {shutterL, shutterR}) {
        pen.shape(s, kFeature);
        // Seven slanting slats from 40.4 to 54.2. Each drops by 0.9 across the shutter, so the
        // lowest ends at 55.1, still above the shutter's edge at 56.
        for (double y = 40.4; y < 55; y += 2.3) {
            pen.line(P(s[0].x, y), P(s[1].x, y + 0.9), 2);
        }
    }
    pen.shape(bush, kFeature);
    for (const P berry : {P(38, 68), P(41.5, 66.2), P(44.6, 69), P(40, 70.6)}) {
        pen.circle(berry, 0.9, kDetail);
    }
    pen.polyline(p.outline, true, kCut);
}

void rightWall(cv::Mat& page, const PagePanel& p, SeededRandom& rng) {
    const LineArtPen pen(page, p);
    const Poly vent{P(18.5, 21), P(25, 11.5), P(31.5, 21)};
    const Poly window = arched(9, 23, 41, 58);
    const Poly small = rect(29, 36, 39, 46);
    const Poly pipe = rect(43.5, 27, 46, 68.5);
    const Poly spout{P(43.5, 68.5), P(46, 68.5), P(48.8, 71.2), P(46.3, 71.2)};
    gableWall(page, p, {vent, window, small, pipe, spout}, rng);

    pen.shape(vent, kFeature);
    for (double y : {15.0, 18.0}) {
        // Half the triangle's width at height y, by similar triangles: it grows from 0 at the tip
        // (11.5) to 6.5 at the base (21). At y = 15 that is about 2.4, so the slat ends on the
        // sloping sides.
        const double half = (y - 11.5) / 9.5 * 6.5;
        pen.line(P(25 - half, y), P(25 + half, y), kDetail);
    }
    pen.shape(window, kFeature);
    pen.line(P(16, 34), P(16, 58), kDetail);
    pen.line(P(9, 49), P(23, 49), kDetail);
    pen.polyline(LineArtPen::arc(P(16, 41), 4.6, 4.6, 180, 360), false, kDetail);
    paned(pen, 29, 36, 39, 46, 1, 1, 1.1, 0);
    pen.shape(heart(P(34, 41.2), 5.2), kDetail);
    pen.shape(pipe, kFeature);
    pen.shape(spout, kFeature);
    for (double y : {35.0, 49.0, 62.0}) {
        pen.line(P(42.6, y), P(46.9, y), kDetail);
    }
    pen.polyline(p.outline, true, kCut);
}

void roofFront(cv::Mat& page, const PagePanel& p, SeededRandom& rng) {
    const LineArtPen pen(page, p);
    const Poly skylight = rect(47, 9, 60, 21);
    // y = 0 is the ridge on both roof panels, so the tiles hang toward the eaves once the model is
    // folded.
    textured(page, p, p.outline, {skylight}, [&](const LineArtPen& t) { tiles(t, p.size, 5.2, rng); });
    pen.shape(skylight, kFeature);
    pen.polyline(rect(48.4, 10.4, 58.6, 19.6), true, kDetail);
    pen.line(P(50, 17.5), P(53.6, 12.4), kDetail);
    pen.line(P(52.2, 18.4), P(55.8, 13.3), kDetail);
    pen.polyline(p.outline, true, kCut);
}

void roofBack(cv::Mat& page, const PagePanel& p, SeededRandom& rng) {
    const LineArtPen pen(page, p);
    const Poly solar = rect(9, 7, 35, 25);
    textured(page, p, p.outline, {solar}, [&](const LineArtPen& t) { tiles(t, p.size, 4.6, rng); });
    pen.shape(solar, kFeature);
    // The panel is 26 wide and split into four columns of 6.5, with bars at 15.5, 22 and 28.5. The
    // limit of 34 keeps a fourth bar off the right edge at 35.
    for (double x = 9 + 26.0 / 4; x < 34; x += 26.0 / 4) {
        pen.line(P(x, 7), P(x, 25), kDetail);
    }
    for (double y : {13.0, 19.0}) {
        pen.line(P(9, y), P(35, y), kDetail);
    }
    pen.line(P(58, 21), P(58, 6), kDetail);
    pen.line(P(54, 8.5), P(62, 8.5), kDetail);
    pen.line(P(55.2, 11.5), P(60.8, 11.5), kDetail);
    pen.polyline(p.outline, true, kCut);
}

void tree(cv::Mat& page, const PagePanel& crown, const PagePanel& trunk) {
    const LineArtPen t(page, trunk);
    const double w = trunk.size.width, h = trunk.size.height;
    // The drawing goes beyond the trunk's panel on purpose: 14 up into the crown and 3 to each
    // side at the roots. The crown is drawn afterwards, so its lines come on top of the trunk.
    t.shape({P(0, -14), P(w, -14), P(w, h - 4), P(w + 3, h + 0.6), P(-3, h + 0.6), P(0, h - 4)}, kFeature);
    for (double x : {2.6, 5.4}) {
        // Bark strokes are 6 long and start every 9, which leaves gaps of 3. Adding x to the
        // sine's phase keeps the two columns from waving in step.
        for (double y0 = -8; y0 < h - 6; y0 += 9) {
            Poly bark;
            for (double y = y0; y < y0 + 6; y += 0.5) {
                bark.emplace_back(x + 0.5 * std::sin(y * 1.3 + x), y);
            }
            t.polyline(bark, false, kDetail);
        }
    }
    t.shape(ellipse(P(4.2, 21), 1.3, 2.3), kDetail);

    // The crown's outline lies outside the panel's circle, which its UVs stay inside.
    const LineArtPen c(page, crown);
    const double r = crown.size.width / 2;
    const P mid(r, r);
    // Notches lie at 0.97 of the radius and peaks at 1.08. HouseModelBuilder reads the crown up to
    // crownUvShrink times the radius from the middle, so that factor has to stay below the notches
    // to keep the outline off the model.
    c.shape(bumpy(mid, r * 0.97, r * 1.08, 11), kFeature);
    for (const P apple : {P(12, 13.5), P(30.5, 10.5), P(33.5, 27), P(16.5, 31), P(24, 19.5)}) {
        c.shape(circle(apple, 2.1), kFeature);
        c.line(apple + P(0, -2.1), apple + P(0.6, -3.4), kDetail);
    }
    c.shape(leaf(P(24.6, 17.6), P(27.5, 15.4), 0.3), kDetail);
    c.shape(leaf(P(9, 21), P(6, 26), 0.3), kDetail);
    c.shape(leaf(P(37, 19), P(39.5, 14.5), 0.3), kDetail);
    c.polyline(LineArtPen::arc(P(10, 24.5), 3, 3, 200, 330, 16), false, kDetail);
    c.polyline(LineArtPen::arc(P(27, 36), 3.5, 2.6, 180, 320, 16), false, kDetail);
    c.polyline(LineArtPen::arc(P(22, 8), 3, 2.4, 20, 160, 16), false, kDetail);
    c.polyline(LineArtPen::arc(P(36, 33), 2.6, 2.6, 230, 360, 16), false, kDetail);
}

}  // namespace
namespace {

// An arc from angle `from` to angle `to` (degrees) on the side that passes `through`.
Poly arcThrough(P c, double r, double from, double to, double through) {
    // Brings an angle into 0 to 360. The second fmod is needed because fmod keeps the sign: -30
    // becomes 330.
    auto norm = [](double a) { return std::fmod(std::fmod(a, 360.0) + 360.0, 360.0); };
    const double span = norm(to - from);
    // From 300 to 60 the clockwise span is 120. Passing 0 is 60 along, so the arc runs 300 to 420;
    // passing 180 would be 240 along, so it runs backwards from 300 to 60 instead. Equal `from`
    // and `to` give a full turn.
    const bool forward = norm(through - from) < span;
    return forward ? LineArtPen::arc(c, r, r, from, from + span, 64) : LineArtPen::arc(c, r, r, from, from - (360 - span), 64);
}

// Finds the two points where the circles cross, then follows the first circle round its far side
// and returns along the second. The circles must really cross and have different centres,
// otherwise the division or the square root yields no usable number.
Poly crescent(P c1, double r1, P c2, double r2) {
    const P d = c2 - c1;
    const double dist = std::hypot(d.x, d.y);
    // `a` is the distance from c1 to the line through both crossing points, `h` half the length
    // between them. For the corner moon (radii 56 and 46, centres about 32.6 apart) a is about
    // 31.9 and h about 46.
    const double a = (r1 * r1 - r2 * r2 + dist * dist) / (2 * dist);
    const double h = std::sqrt(r1 * r1 - a * a);
    const P m = c1 + d * (a / dist);
    const P perp(-d.y / dist, d.x / dist);
    const P i1 = m + perp * h, i2 = m - perp * h;
    auto angle = [](P from, P to) { return std::atan2(to.y - from.y, to.x - from.x) * 180 / std::numbers::pi; };
    const double away = angle(c1, c2) + 180;
    // The outer arc ends at i2, where the inner one starts, and the inner one ends at i1. This
    // opposite order makes the joined points one closed outline.
    Poly outer = arcThrough(c1, r1, angle(c1, i1), angle(c1, i2), away);
    Poly inner = arcThrough(c2, r2, angle(c2, i2), angle(c2, i1), angle(c2, c1));
    return concat(outer, inner);
}

void border(cv::Mat& page, SeededRandom& rng) {
    const LineArtPen pen(page);
    const double W = page.cols, H = page.rows;
    const double outer = 40, inner = 78;
    pen.polyline(rect(outer, outer, W - outer, H - outer), true, 14);
    pen.polyline(rect(inner, inner, W - inner, H - inner), true, kFeature);
    // The band between the two lines, cut into cells of varied length, each with its own sign.
    const double mid = (outer + inner) / 2;
    auto cells = [&](P from, P to) {
        const P dir = (to - from) * (1.0 / std::hypot(to.x - from.x, to.y - from.y));
        // The four sides are walked clockwise, so `across` points toward the middle of the page on
        // each of them, and the triangle signs point inward all the way round.
        const P across(-dir.y, dir.x);
        const double length = std::hypot(to.x - from.x, to.y - from.y);
        double s = 0;
        // With less than 40 left no further cell is begun, and the cell length is capped so that
        // none runs past the corner.
        while (s < length - 40) {
            const double cell = std::min(rng.uniform(55, 120), length - s);
            const P a = from + dir * (s + cell);
            // No divider when it would come within 20 of the end. A rest of 30, for example, gets
            // its divider but stays an empty cell.
            if (s + cell < length - 20) {
                pen.line(a - across * 15, a + across * 15, kDetail);
            }
            const P c = from + dir * (s + cell / 2);
            switch (rng.integer(0, 4)) {
                case 0: pen.circle(c, 8, kDetail); break;
                case 1: pen.shape({c - dir * 11, c - across * 8, c + dir * 11, c + across * 8}, kDetail); break;
                case 2: pen.shape({c - dir * 9 - across * 8, c + dir * 9 - across * 8, c + across * 9}, kDetail); break;
                case 3:
                    pen.line(c - dir * 8, c + dir * 8, kDetail);
                    pen.line(c - across * 8, c + across * 8, kDetail);
                    break;
                default: break;
            }
            s += cell;
        }
    };
    cells(P(inner, mid), P(W - inner, mid));
    cells(P(W - mid, inner), P(W - mid, H - inner));
    cells(P(W - inner, H - mid), P(inner, H - mid));
    cells(P(mid, H - inner), P(mid, inner));
    for (const P corner : {P(mid, mid), P(W - mid, mid), P(W - mid, H - mid), P(mid, H - mid)}) {
        pen.shape(rect(corner.x - 10, corner.y - 10, corner.x + 10, corner.y + 10), kDetail);
    }
}

// Four different corner signs, so the page cannot be mistaken for itself turned round.
void corners(cv::Mat& page) {
    const LineArtPen pen(page);
    const double W = page.cols, H = page.rows;
    pen.shape(star(P(155, 165), 56, 24, 5, 0), kFeature);
    pen.polyline(circle(P(155, 168), 11), true, kDetail);

    pen.shape(heart(P(W - 155, 170), 104), kFeature);
    pen.polyline(heart(P(W - 155, 166), 52), true, kDetail);

    const P flower(150, H - 148);
    for (int i = 0; i < 6; ++i) {
        const double a = rad(60.0 * i + 15);
        // The petals' centres are 31 from the middle and so also 31 from each other; with a radius
        // of 22 they overlap and leave no gaps.
        pen.shape(circle(flower + P(31 * std::cos(a), 31 * std::sin(a)), 22), kFeature);
    }
    pen.shape(circle(flower, 19), kFeature);

    pen.shape(crescent(P(W - 150, H - 170), 56, P(W - 126, H - 192), 46), kFeature);
    pen.shape(star(P(W - 228, H - 118), 16, 7, 5, 12), kDetail);
}

void title(cv::Mat& page) {
    const double height = 160;
    // Measured with the same text, height and stroke as the call below; if one differs, the title
    // is no longer centred.
    const double width = StrokeFont::hollowWidth("MY HOUSE", height, kFeature);
    StrokeFont::drawHollow(page, "MY HOUSE", P((page.cols - width) / 2, 98), height, kFeature);
}

void sky(cv::Mat& page) {
    const LineArtPen pen(page);
    const P sun(1195, 430);
    for (int i = 0; i < 14; ++i) {
        // Rays stand about 25.7 degrees apart and are 16 wide at the base, so they don't touch.
        // They start at 90, clear of the disc's edge at 82, and alternate between long and short.
        const double a = 360.0 / 14 * i + 8;
        const double tip = i % 2 == 0 ? 142 : 122;
        auto at = [&](double deg, double r) { return sun + P(r * std::cos(rad(deg)), r * std::sin(rad(deg))); };
        pen.shape({at(a - 8, 90), at(a, tip), at(a + 8, 90)}, kFeature);
    }
    pen.shape(circle(sun, 82), kFeature);
    pen.shape(ellipse(sun + P(-27, -22), 7, 11), kFeature);
    pen.shape(ellipse(sun + P(27, -22), 7, 11), kFeature);
    pen.polyline(LineArtPen::arc(sun + P(0, 6), 38, 32, 25, 155, 24), false, kFeature);
    pen.polyline(circle(sun + P(-46, 20), 10), true, kDetail);
    pen.polyline(circle(sun + P(46, 20), 10), true, kDetail);

    // A cloud: overlapping discs, outlined as one.
    const std::vector<std::pair<P, double>> puffs{{P(1075, 700), 38}, {P(1128, 668), 52}, {P(1192, 676), 45},
                                                  {P(1240, 702), 33}, {P(1160, 712), 36}, {P(1110, 716), 30}};
    // All ink discs must be down before the first paper disc. Each paper disc then wipes the ink
    // that its neighbours left inside it, and only a rim kFeature wide remains round the whole
    // group. The fills also erase anything drawn there before.
    for (const auto& [c, r] : puffs) {
        pen.fill(circle(c, r + kFeature / 2.0), LineArtPen::kInk);
    }
    for (const auto& [c, r] : puffs) {
        pen.fill(circle(c, r - kFeature / 2.0), LineArtPen::kPaper);
    }
    pen.polyline(LineArtPen::arc(P(1135, 690), 26, 18, 200, 300, 16), false, kDetail);

    // A bird flying left.
    const P bird(1300, 850);
    pen.shape({bird + P(-30, -2), bird + P(-58, -20), bird + P(-52, 16)}, kFeature);
    pen.shape(ellipse(bird, 36, 20), kFeature);
    pen.shape(circle(bird + P(38, -14), 15), kFeature);
    pen.shape({bird + P(50, -18), bird + P(68, -12), bird + P(50, -7)}, kFeature);
    pen.shape(leaf(bird + P(-12, -4), bird + P(22, -32), 0.34), kFeature);
    pen.dot(bird + P(42, -18), 3.2);
}

// Height of the lawn's upper edge at x, between 1617 and 1633. The flower stems, the letterbox
// post and the tufts use it as well, so they follow the line when it changes.
double lawnTop(double x) { return 1625 + 8 * std::sin(x / 60); }
double lawnBottom(double x) { return 1780 + 5 * std::sin(x / 45 + 1); }

void garden(cv::Mat& page, SeededRandom& rng) {
    const LineArtPen pen(page);
    // 78 is also the inner line in border(), so the lawn runs from frame to frame. Keep the two in
    // step.
    const double left = 78, right = page.cols - 78;
    Poly top, bottom;
    for (double x = left; x <= right; x += 4) {
        top.emplace_back(x, lawnTop(x));
        bottom.emplace_back(x, lawnBottom(x));
    }
    pen.polyline(top, false, kFeature);
    pen.polyline(bottom, false, kFeature);

    // Stepping stones from the front door.
    for (const auto& [c, r] : std::vector<std::pair<P, P>>{{P(600, 1492), P(40, 14)}, {P(622, 1536), P(36, 13)},
                                                         {P(596, 1584), P(45, 15)}}) {
        pen.shape(ellipse(c, r.x, r.y), kFeature);
    }

    // Letterbox on a post.
    pen.shape(rect(752, 1540, 768, lawnTop(760) + 2), kFeature);
    pen.shape(arched(722, 798, 1508, 1546), kFeature);
    pen.line(P(736, 1520), P(772, 1520), kDetail);
    pen.shape(rect(798, 1490, 804, 1532), kDetail);
    pen.shape(rect(804, 1490, 826, 1504), kDetail);

    // Tulip, daisy and sunflower, each on its own stem.
    pen.line(P(885, lawnTop(885)), P(885, 1530), kFeature);
    pen.shape(leaf(P(885, 1600), P(850, 1566), 0.28), kFeature);
    // The points run from the cup's left side over its jagged rim to the right side at 910; the
    // lower half arc of radius 25 takes over there and returns to 860, which closes the cup.
    pen.shape(concat({P(860, 1530), P(857, 1494), P(871, 1507), P(885, 1486), P(899, 1507), P(913, 1494), P(910, 1530)},
                     LineArtPen::arc(P(885, 1530), 25, 17, 0, 180, 16)),
              kFeature);

    pen.line(P(1045, lawnTop(1045)), P(1045, 1512), kFeature);
    pen.shape(leaf(P(1045, 1590), P(1078, 1562), 0.28), kFeature);
    for (int i = 0; i < 10; ++i) {
        const double a = 36.0 * i + 10;
        // Each petal is turned by its own angle, so its long axis points away from the centre. It
        // reaches from 12 to 42, and the disc of radius 13 drawn next overlaps the inner ends.
        pen.shape(rotatedEllipse(P(1045, 1512) + P(27 * std::cos(rad(a)), 27 * std::sin(rad(a))), 15, 6.5, a),
                  kDetail);
    }
    pen.shape(circle(P(1045, 1512), 13), kFeature);

    pen.line(P(1232, lawnTop(1232)), P(1232, 1520), kFeature);
    pen.shape(leaf(P(1232, 1596), P(1196, 1570), 0.3), kFeature);
    pen.shape(star(P(1232, 1508), 56, 33, 13, 5), kFeature);
    pen.shape(circle(P(1232, 1508), 30), kFeature);
    for (const P seed : {P(-12, -10), P(4, -15), P(15, -2), P(-3, 3), P(-15, 8), P(9, 13)}) {
        pen.polyline(circle(P(1232, 1508) + seed, 4), true, kDetail);
    }

    // A butterfly.
    const P b(300, 1520);
    pen.shape(rotatedEllipse(b + P(-24, -16), 26, 17, -30), kFeature);
    pen.shape(rotatedEllipse(b + P(24, -16), 26, 17, 30), kFeature);
    pen.shape(rotatedEllipse(b + P(-18, 18), 17, 12, 35), kFeature);
    pen.shape(rotatedEllipse(b + P(18, 18), 17, 12, -35), kFeature);
    pen.polyline(circle(b + P(-26, -18), 7), true, kDetail);
    pen.polyline(circle(b + P(26, -18), 7), true, kDetail);
    pen.shape(ellipse(b, 6, 30), kFeature);
    pen.polyline(LineArtPen::arc(b + P(-12, -30), 12, 16, 270, 360, 12), false, kDetail);
    pen.polyline(LineArtPen::arc(b + P(12, -30), 12, 16, 180, 270, 12), false, kDetail);

    // In the grass: tufts, pebbles, a snail and a ladybird.
    for (int i = 0; i < 9; ++i) {
        const double x = 140 + i * 140 + rng.uniform(-25, 25);
        // Keeps tufts away from the snail at 430 and the ladybird at 1120. With a shift of at most
        // 25, the tufts near 420 and 1120 always drop out and seven remain. A skipped tuft uses
        // one random value instead of three, so changing these limits shifts what is drawn later.
        if (std::abs(x - 430) < 80 || std::abs(x - 1120) < 70) {
            continue;
        }
        // The tallest blade is 33 * 1.2 = 39.6, less than the smallest drop of 60, so the tips
        // stay below the lawn's upper edge.
        const double y = lawnTop(x) + rng.uniform(60, 110);
        const double s = rng.uniform(0.8, 1.2);
        pen.shape({P(x - 15 * s, y), P(x - 9 * s, y - 26 * s), P(x - 3 * s, y - 8 * s), P(x + 2 * s, y - 33 * s),
                   P(x + 6 * s, y - 9 * s), P(x + 13 * s, y - 24 * s), P(x + 15 * s, y)},
                  kDetail);
    }
    for (const P pebble : {P(215, 1742), P(690, 1710), P(985, 1748), P(1345, 1712)}) {
        pen.shape(ellipse(pebble, rng.uniform(14, 22), rng.uniform(8, 12)), kDetail);
    }
    const P snail(430, 1712);
    pen.shape({snail + P(-36, 28), snail + P(52, 28), snail + P(62, 16), snail + P(46, 12), snail + P(-30, 12)},
              kFeature);
    pen.line(snail + P(50, 14), snail + P(58, -8), kDetail);
    pen.line(snail + P(56, 15), snail + P(70, -4), kDetail);
    pen.shape(circle(snail + P(6, -6), 30), kFeature);
    Poly spiral;
    // Two and three quarter turns. The radius grows to about 27, which stays inside the shell's
    // 30.
    for (double t = 0; t < 5.5 * std::numbers::pi; t += 0.1) {
        const double r = 2 + 1.45 * t;
        spiral.emplace_back(snail.x + 6 + r * std::cos(t), snail.y - 6 + r * std::sin(t));
    }
    pen.polyline(spiral, false, kDetail);
    const P bug(1120, 1712);
    pen.shape(circle(bug + P(30, 0), 11), kFeature);
    pen.shape(circle(bug, 25), kFeature);
    pen.line(bug + P(-25, 0), bug + P(25, 0), kDetail);
    for (const P spot : {P(-12, -11), P(10, -13), P(-9, 12), P(13, 10)}) {
        pen.polyline(circle(bug + spot, 5), true, kDetail);
    }
}

void nameField(cv::Mat& page, SeededRandom& rng) {
    const LineArtPen pen(page);
    StrokeFont::drawHollow(page, "NAME", P(104, 1804), 78, kFeature);
    // The box begins 30 after the measured end of the word, so height and stroke must match the
    // call above. Its right edge is fixed, so a longer word makes the box shorter.
    const double right = 104 + StrokeFont::hollowWidth("NAME", 78, kFeature);
    pen.shape(roundedRect(right + 30, 1800, 1236, 1886, 26), kFeature);
    handwriting(pen, P(300, 1990), 900, 24, rng, kDetail);
}

}  // namespace

cv::Mat HousePageArt::draw(const HousePageDesign& design) {
    // cv::Mat takes rows before columns, hence height first.
    cv::Mat page(design.heightPx, design.widthPx, CV_8UC1, cv::Scalar(LineArtPen::kPaper));
    SeededRandom rng(kArtSeed);
    // Each step that takes `rng` goes on where the last one stopped. Moving, adding or removing
    // such a step, or drawing one more value inside it, changes every random detail after it.
    // corners(), title(), sky() and tree() take no random values.
    border(page, rng);
    corners(page);
    title(page);
    sky(page);
    garden(page, rng);
    nameField(page, rng);
    tree(page, design.panel("TreeCrown"), design.panel("TreeTrunk"));
    backWall(page, design.panel("BackWall"), rng);
    roofBack(page, design.panel("RoofBack"), rng);
    roofFront(page, design.panel("RoofFront"), rng);
    leftWall(page, design.panel("LeftWall"), rng);
    rightWall(page, design.panel("RightWall"), rng);
    frontWall(page, design.panel("FrontWall"), rng);
    return page;
}

}  // namespace pagepop::platform

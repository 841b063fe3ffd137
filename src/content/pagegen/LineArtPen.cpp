/*
 * Turns outlines given as points into ink or paper on the canvas. Points pass through the pen's
 * mapping and are rounded to fixed-point page pixels before OpenCV draws them, while stroke widths
 * skip the mapping. The static helpers only build point lists, in whatever units the caller uses.
 */
#include "content/pagegen/LineArtPen.hpp"

#include <cmath>
#include <numbers>

#include <opencv2/imgproc.hpp>

namespace pagepop::platform {
namespace {
// With 3 bits a pixel has 8 steps: 10.3 is stored as 82, which OpenCV reads as 10.25. kOne and the
// shift passed to OpenCV must agree, or shapes change size.
constexpr int kShift = 3;  // sub-pixel bits for OpenCV's drawing
constexpr double kOne = 1 << kShift;
}  // namespace

std::vector<cv::Point> LineArtPen::fixed(const std::vector<cv::Point2d>& pts) const {
    std::vector<cv::Point> out;
    out.reserve(pts.size());
    for (const auto& p : pts) {
        const auto q = map(p);
        out.emplace_back(static_cast<int>(std::lround(q.x * kOne)), static_cast<int>(std::lround(q.y * kOne)));
    }
    return out;
}

void LineArtPen::polyline(const std::vector<cv::Point2d>& pts, bool closed, int width, int tone) const {
    if (pts.size() < 2) {
        return;
    }
    const std::vector<std::vector<cv::Point>> lines{fixed(pts)};
    cv::polylines(canvas_, lines, closed, cv::Scalar(tone), width, cv::LINE_AA, kShift);
}

void LineArtPen::fill(const std::vector<cv::Point2d>& pts, int tone) const {
    if (pts.size() < 3) {
        return;
    }
    const std::vector<std::vector<cv::Point>> polys{fixed(pts)};
    cv::fillPoly(canvas_, polys, cv::Scalar(tone), cv::LINE_AA, kShift);
}

// The outline goes on last because it straddles the edge, and the fill would cover its inner half.
void LineArtPen::shape(const std::vector<cv::Point2d>& pts, int width) const {
    fill(pts, kPaper);
    polyline(pts, true, width);
}

// Both ends are included, so there are segments + 1 points. A fromDeg above toDeg runs the arc the
// other way, and angles may pass 360.
std::vector<cv::Point2d> LineArtPen::arc(cv::Point2d c, double rx, double ry, double fromDeg, double toDeg,
                                         int segments) {
    std::vector<cv::Point2d> out;
    out.reserve(static_cast<std::size_t>(segments) + 1);
    for (int i = 0; i <= segments; ++i) {
        const double a = (fromDeg + (toDeg - fromDeg) * i / segments) * std::numbers::pi / 180.0;
        out.emplace_back(c.x + rx * std::cos(a), c.y + ry * std::sin(a));
    }
    return out;
}

std::vector<cv::Point2d> LineArtPen::ellipse(cv::Point2d c, double rx, double ry, int segments) {
    auto pts = arc(c, rx, ry, 0, 360, segments);
    // The point at 360 degrees repeats the first one, so callers must close the shape themselves.
    pts.pop_back();
    return pts;
}

std::vector<cv::Point2d> LineArtPen::rect(double x0, double y0, double x1, double y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

}  // namespace pagepop::platform

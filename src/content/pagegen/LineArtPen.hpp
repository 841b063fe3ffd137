#pragma once
#include <vector>

#include <opencv2/core.hpp>

#include "content/pagegen/PagePanel.hpp"

namespace pagepop::platform {

// Draws black-on-white line art into an 8-bit one-channel image, in page pixels or in a
// panel's local millimetres (mapped onto the page the way the panel lies there).
class LineArtPen {
public:
    static constexpr int kInk = 0;
    static constexpr int kPaper = 255;

    explicit LineArtPen(cv::Mat& canvas) : canvas_(canvas) {}
    LineArtPen(cv::Mat& canvas, const PagePanel& panel) : canvas_(canvas), panel_(&panel) {}

    [[nodiscard]] cv::Point2d map(cv::Point2d p) const { return panel_ != nullptr ? panel_->toPage(p) : p; }
    // Page pixels per unit of this pen's coordinates.
    [[nodiscard]] double scale() const { return panel_ != nullptr ? panel_->toPageLength(1.0) : 1.0; }

    // Widths are page pixels whatever the coordinates.
    void polyline(const std::vector<cv::Point2d>& pts, bool closed, int width, int tone = kInk) const;
    void line(cv::Point2d a, cv::Point2d b, int width, int tone = kInk) const { polyline({a, b}, false, width, tone); }
    void fill(const std::vector<cv::Point2d>& pts, int tone) const;
    // A closed shape: filled with paper (hiding what lay under it), then outlined.
    void shape(const std::vector<cv::Point2d>& pts, int width) const;
    void circle(cv::Point2d c, double r, int width) const { shape(ellipse(c, r, r), width); }
    void dot(cv::Point2d c, double r) const { fill(ellipse(c, r, r), kInk); }

    // Points along an elliptic arc; angles in degrees, 0 along +x, 90 along +y (down the page).
    [[nodiscard]] static std::vector<cv::Point2d> arc(cv::Point2d c, double rx, double ry, double fromDeg, double toDeg,
                                                      int segments = 48);
    [[nodiscard]] static std::vector<cv::Point2d> ellipse(cv::Point2d c, double rx, double ry, int segments = 72);
    [[nodiscard]] static std::vector<cv::Point2d> rect(double x0, double y0, double x1, double y1);

private:
    [[nodiscard]] std::vector<cv::Point> fixed(const std::vector<cv::Point2d>& pts) const;

    cv::Mat& canvas_;
    const PagePanel* panel_ = nullptr;
};

}  // namespace pagepop::platform

/*
 * Maps points through 3x3 homographies, measures the local enlargement, and judges whether a
 * mapped quad can be a real view of the plane. scaleAt measures through apply, while plausible
 * divides for itself because it must test the third coordinate first.
 */
#include "platform/tracker/Homography.hpp"

#include <cmath>

namespace pagepop::platform {

cv::Point2d Homography::apply(const cv::Matx33d& H, cv::Point2d p) {
    const cv::Vec3d h = H * cv::Vec3d(p.x, p.y, 1.0);
    return {h[0] / h[2], h[1] / h[2]};
}

std::array<cv::Point2d, 4> Homography::apply(const cv::Matx33d& H, const std::array<cv::Point2d, 4>& pts) {
    std::array<cv::Point2d, 4> out;
    for (int i = 0; i < 4; ++i) out[i] = apply(H, pts[i]);
    return out;
}

double Homography::scaleAt(const cv::Matx33d& H, cv::Point2d p) {
    // The mapped unit steps span a parallelogram whose area is the local area scale; its root is
    // the length scale. Steps (2, 0) and (0, 8) give area 16 and scale 4.
    const cv::Point2d a = apply(H, p), b = apply(H, p + cv::Point2d(1, 0)), c = apply(H, p + cv::Point2d(0, 1));
    return std::sqrt(std::abs((b - a).cross(c - a)));
}

bool Homography::plausible(const cv::Matx33d& H, const std::array<cv::Point2d, 4>& corners, double minArea) {
    std::array<cv::Point2d, 4> q;
    for (int i = 0; i < 4; ++i) {
        const cv::Vec3d h = H * cv::Vec3d(corners[i].x, corners[i].y, 1.0);
        // Written as a negation so that NaN is refused too.
        if (!(h[2] > 1e-9) || !std::isfinite(h[0]) || !std::isfinite(h[1])) return false;
        q[i] = {h[0] / h[2], h[1] / h[2]};
    }
    // Same turning direction at every corner as the plane quad (no fold, no mirror).
    double area = 0;
    for (int i = 0; i < 4; ++i) {
        const cv::Point2d e0 = q[(i + 1) % 4] - q[i], e1 = q[(i + 2) % 4] - q[(i + 1) % 4];
        const cv::Point2d p0 = corners[(i + 1) % 4] - corners[i], p1 = corners[(i + 2) % 4] - corners[(i + 1) % 4];
        // A zero product means three corners in line, which is refused as well.
        if (e0.cross(e1) * p0.cross(p1) <= 0) return false;
        // Shoelace sum, twice the signed area, hence the halving below.
        area += q[i].cross(q[(i + 1) % 4]);
    }
    return std::abs(area) / 2 >= minArea;
}

cv::Matx33d Homography::pictureScale(double f) {
    // Pixel centres: x' = (x + 0.5) * f - 0.5.
    return {f, 0, 0.5 * f - 0.5, 0, f, 0.5 * f - 0.5, 0, 0, 1};
}

}  // namespace pagepop::platform

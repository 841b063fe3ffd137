#include "platform/camera/DigitalZoom.hpp"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace pagepop::platform {

namespace {

// Scale per axis from the crop to the full picture; the whole-pixel crop makes them differ
// slightly from the zoom itself.
cv::Point2d factors(cv::Size size, const cv::Rect& r) { return {double(size.width) / r.width, double(size.height) / r.height}; }

}  // namespace

cv::Rect DigitalZoom::crop(cv::Size size, int zoom) {
    zoom = std::max(zoom, 1);
    const int w = std::max(1, int(std::lround(double(size.width) / zoom)));
    const int h = std::max(1, int(std::lround(double(size.height) / zoom)));
    return {(size.width - w) / 2, (size.height - h) / 2, w, h};
}

void DigitalZoom::apply(const cv::Mat& picture, int zoom, cv::Mat& out) {
    if (zoom <= 1 || picture.empty()) {
        out = picture;
        return;
    }
    const cv::Rect r = crop(picture.size(), zoom);
    cv::resize(picture(r), out, picture.size(), 0, 0, cv::INTER_LINEAR);
}

CameraIntrinsics DigitalZoom::intrinsics(const CameraIntrinsics& k, int zoom) {
    if (zoom <= 1) return k;
    const cv::Size size(k.width, k.height);
    const cv::Rect r = crop(size, zoom);
    const cv::Point2d s = factors(size, r);
    CameraIntrinsics z = k;
    z.fx = k.fx * s.x;
    z.fy = k.fy * s.y;
    // Resizing maps a pixel centre at c (in the crop) to (c + 0.5) * s - 0.5.
    z.cx = (k.cx - r.x + 0.5) * s.x - 0.5;
    z.cy = (k.cy - r.y + 0.5) * s.y - 0.5;
    return z;
}

cv::Point2d DigitalZoom::toZoomed(cv::Point2d p, cv::Size size, int zoom) {
    if (zoom <= 1) return p;
    const cv::Rect r = crop(size, zoom);
    const cv::Point2d s = factors(size, r);
    return {(p.x - r.x + 0.5) * s.x - 0.5, (p.y - r.y + 0.5) * s.y - 0.5};
}

}  // namespace pagepop::platform

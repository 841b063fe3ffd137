#pragma once
#include "platform/tracker/CameraIntrinsics.hpp"

#include <opencv2/core.hpp>

#include <array>
#include <optional>

namespace pagepop::platform {

// Where a printed page is, in its print master's pixels and in metres.
//
// Page local frame (the engine's, left-handed, y up): the page lies in the x-z plane with its
// centre at the origin, x toward the right edge, z toward the top edge, y out of the printed
// face. Camera frame (engine): x right, y up, z forward along the view. Master pixels follow
// OpenCV (origin top-left, y down, pixel centres at whole numbers), so the printed corners lie
// at -0.5 and cols-0.5 / rows-0.5.
class PageGeometry {
public:
    PageGeometry() = default;
    PageGeometry(int masterCols, int masterRows, double widthMetres);

    [[nodiscard]] int cols() const { return cols_; }
    [[nodiscard]] int rows() const { return rows_; }
    [[nodiscard]] double widthMetres() const { return width_; }
    [[nodiscard]] double heightMetres() const { return width_ * rows_ / cols_; }

    // Printed corners in master pixels: top-left, top-right, bottom-right, bottom-left.
    [[nodiscard]] std::array<cv::Point2d, 4> masterCorners() const;
    // The same corners in the page local frame (y = 0).
    [[nodiscard]] std::array<cv::Vec3d, 4> localCorners() const;
    // A master pixel position in the page local frame.
    [[nodiscard]] cv::Vec3d localFromMaster(cv::Point2d masterPx) const;

    // The pose of the page in the camera (engine) frame from a homography master px -> picture
    // px: rotation in the upper-left 3x3, translation (metres) in the fourth column. nullopt
    // when the homography puts the page behind the camera or is degenerate.
    [[nodiscard]] std::optional<cv::Matx44f> poseFromHomography(const cv::Matx33d& masterToPicture,
                                                                const CameraIntrinsics& k) const;
    // The pose from an OpenCV camera pose of the page's planar frame (x right, y down the page,
    // z into the page, metres, origin at the centre): x_cam = R * q + t.
    [[nodiscard]] static cv::Matx44f poseFromOpenCv(const cv::Matx33d& R, const cv::Vec3d& t);

    // Projects a page-local point through an engine pose to picture pixels (top-left origin).
    [[nodiscard]] static cv::Point2d project(const cv::Matx44f& pose, const CameraIntrinsics& k,
                                             const cv::Vec3d& local);

private:
    int cols_ = 1, rows_ = 1;
    double width_ = 1;
};

}  // namespace pagepop::platform

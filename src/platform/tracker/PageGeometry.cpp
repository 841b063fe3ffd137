/*
 * Converts between master pixels, page-local metres, the camera frame and picture pixels. To get a
 * pose, the four corners go through the homography, a planar solve runs in OpenCV axes, and
 * poseFromOpenCv changes the axes on both sides. The solve pairs corners by index, so
 * masterCorners and localCorners must keep the same order.
 */
#include "platform/tracker/PageGeometry.hpp"

#include <opencv2/calib3d.hpp>

#include <stdexcept>
#include <vector>

namespace pagepop::platform {

namespace {

// Page local (x, y, z) -> planar frame q = (x, -z, -y): x right, y down the page, z into it.
const cv::Matx33d kPlanarFromLocal{1, 0, 0, 0, 0, -1, 0, -1, 0};
// OpenCV camera (y down) -> engine camera (y up).
const cv::Matx33d kEngineFromCv{1, 0, 0, 0, -1, 0, 0, 0, 1};

}  // namespace

PageGeometry::PageGeometry(int masterCols, int masterRows, double widthMetres)
    : cols_(masterCols), rows_(masterRows), width_(widthMetres) {
    // Written as a negation so that a NaN width is rejected too.
    if (cols_ <= 0 || rows_ <= 0 || !(width_ > 0)) throw std::invalid_argument("page geometry needs a positive size");
}

std::array<cv::Point2d, 4> PageGeometry::masterCorners() const {
    const double l = -0.5, t = -0.5, r = cols_ - 0.5, b = rows_ - 0.5;
    return {cv::Point2d{l, t}, {r, t}, {r, b}, {l, b}};
}

std::array<cv::Vec3d, 4> PageGeometry::localCorners() const {
    const double hx = widthMetres() / 2, hz = heightMetres() / 2;
    return {cv::Vec3d{-hx, 0, hz}, {hx, 0, hz}, {hx, 0, -hz}, {-hx, 0, -hz}};
}

cv::Vec3d PageGeometry::localFromMaster(cv::Point2d p) const {
    // With 100 columns and a width of 0.2 m, x = -0.5 gives -0.1, 49.5 gives 0 and 99.5 gives 0.1.
    // The vertical term is reversed because rows grow downward while z grows toward the top edge.
    return {((p.x + 0.5) / cols_ - 0.5) * widthMetres(), 0.0, (0.5 - (p.y + 0.5) / rows_) * heightMetres()};
}

std::optional<cv::Matx44f> PageGeometry::poseFromHomography(const cv::Matx33d& H, const CameraIntrinsics& k) const {
    std::vector<cv::Point3d> object;
    std::vector<cv::Point2d> image;
    const auto master = masterCorners();
    const auto local = localCorners();
    for (int i = 0; i < 4; ++i) {
        // The top-left corner (-hx, 0, hz) becomes (-hx, -hz, 0): all four land on z = 0, the flat
        // layout IPPE works on.
        const cv::Vec3d q = kPlanarFromLocal * local[i];
        object.emplace_back(q[0], q[1], q[2]);
        const cv::Vec3d h = H * cv::Vec3d(master[i].x, master[i].y, 1.0);
        // A corner at or beyond the horizon would divide to a meaningless picture position; NaN
        // fails this test as well. The sign of H therefore matters, not just its ratios.
        if (!(h[2] > 1e-12)) return std::nullopt;
        image.emplace_back(h[0] / h[2], h[1] / h[2]);
    }
    cv::Mat rvec, tvec;
    try {
        if (!cv::solvePnP(object, image, cv::Mat(k.matrix()), cv::noArray(), rvec, tvec, false, cv::SOLVEPNP_IPPE))
            return std::nullopt;
        // IPPE's closed form is then polished on the corners themselves.
        cv::solvePnPRefineLM(object, image, cv::Mat(k.matrix()), cv::noArray(), rvec, tvec);
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
    cv::Matx33d R;
    cv::Rodrigues(rvec, R);
    const cv::Vec3d t(tvec.at<double>(0), tvec.at<double>(1), tvec.at<double>(2));
    // The page's origin is its centre, so this demands that the centre lie in front of the camera.
    if (!(t[2] > 0)) return std::nullopt;
    return poseFromOpenCv(R, t);
}

cv::Matx44f PageGeometry::poseFromOpenCv(const cv::Matx33d& R, const cv::Vec3d& t) {
    // Each axis change mirrors once (determinant -1), so together they leave a proper rotation.
    const cv::Matx33d r = kEngineFromCv * R * kPlanarFromLocal;
    const cv::Vec3d tt = kEngineFromCv * t;
    cv::Matx44f pose = cv::Matx44f::eye();
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) pose(i, j) = static_cast<float>(r(i, j));
        pose(i, 3) = static_cast<float>(tt[i]);
    }
    return pose;
}

cv::Point2d PageGeometry::project(const cv::Matx44f& pose, const CameraIntrinsics& k, const cv::Vec3d& local) {
    cv::Vec3d p;
    // The depth p[2] must be positive for the result to mean anything. With cy 360, fy 1000 and p
    // = (0, 0.1, 1), the picture y is 260, above the centre.
    for (int i = 0; i < 3; ++i)
        p[i] = pose(i, 0) * local[0] + pose(i, 1) * local[1] + pose(i, 2) * local[2] + pose(i, 3);
    // Engine y is up, picture y is down.
    return {k.cx + k.fx * p[0] / p[2], k.cy - k.fy * p[1] / p[2]};
}

}  // namespace pagepop::platform

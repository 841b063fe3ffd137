#pragma once
#include "platform/tracker/CameraIntrinsics.hpp"
#include "content/SequenceGenerator.hpp"
#include "support/ArFixtures.hpp"

#include <opencv2/core.hpp>

#include <array>
#include <cmath>

namespace pagepop::platform::testing {

using pagepop::test::smallSequence;
using pagepop::test::TempDir;

// The engine's projection written out on its own: camera x right, y up, z forward; picture y down.
inline cv::Point2d engineProject(const cv::Matx44f& pose, const CameraIntrinsics& k, const cv::Vec3d& local) {
    const cv::Vec4d p = cv::Matx44d(pose) * cv::Vec4d(local[0], local[1], local[2], 1.0);
    return {k.cx + k.fx * p[0] / p[2], k.cy - k.fy * p[1] / p[2]};
}

inline double maxCornerDistance(const std::array<cv::Point2d, 4>& a, const std::array<cv::Point2d, 4>& b) {
    double m = 0;
    for (int i = 0; i < 4; ++i) m = std::max(m, cv::norm(a[i] - b[i]));
    return m;
}

}  // namespace pagepop::platform::testing

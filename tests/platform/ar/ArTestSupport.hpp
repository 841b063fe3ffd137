#pragma once
#include "platform/ar/CameraIntrinsics.hpp"
#include "platform/ar/SequenceGenerator.hpp"

#include <opencv2/core.hpp>

#include <array>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>

namespace pagepop::platform::testing {

// Small generated sequences keep the suite quick (it also runs under sanitizers).
inline SequenceOptions smallSequence(Scenario s, std::uint64_t seed, int frames) {
    SequenceOptions o;
    o.scenario = s;
    o.seed = seed;
    o.frames = frames;
    o.size = {640, 360};
    o.pixelsPerMetre = 2000;
    return o;
}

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

// A fresh folder under the system temp folder, removed with the object.
class TempDir {
public:
    TempDir() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() / ("pagepop-ar-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace pagepop::platform::testing

#pragma once
#include "platform/tracker/PageGeometry.hpp"

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace pagepop::platform {

// One printed page the tracker can find: its print master prepared for matching.
// All positions are in print master pixels (origin top-left, y down).
class ImageTarget {
public:
    // One level of the template pyramid: the master's brightest channel at a smaller size and
    // the well-textured points to align on it, ordered so that any prefix is spread over the page.
    struct Level {
        cv::Mat image;                        // CV_8UC1
        cv::Point2d scale;                    // level px per master px, per axis
        std::vector<cv::Point2f> points;      // in level px
        [[nodiscard]] cv::Point2d toLevel(cv::Point2d m) const { return {(m.x + 0.5) * scale.x - 0.5, (m.y + 0.5) * scale.y - 0.5}; }
        [[nodiscard]] cv::Point2d toMaster(cv::Point2d l) const { return {(l.x + 0.5) / scale.x - 0.5, (l.y + 0.5) / scale.y - 0.5}; }
    };

    ImageTarget(int id, std::string name, const cv::Mat& masterBgr, double printedWidthMm);

    [[nodiscard]] int id() const { return id_; }
    [[nodiscard]] const std::string& name() const { return name_; }
    [[nodiscard]] const PageGeometry& geometry() const { return geometry_; }
    [[nodiscard]] const std::string& contentHash() const { return hash_; }
    [[nodiscard]] const std::vector<Level>& levels() const { return levels_; }
    // Detection features (ORB) on the brightest channel; keypoints in master px.
    [[nodiscard]] const std::vector<cv::KeyPoint>& keypoints() const { return keypoints_; }
    [[nodiscard]] const cv::Mat& descriptors() const { return descriptors_; }
    // Features of the master seen obliquely: ORB on views synthesised at tilts of 45 and 60
    // degrees in several directions, keypoints mapped back to master px (class_id: the view).
    // They find pages seen too steeply for the features above.
    [[nodiscard]] const std::vector<cv::KeyPoint>& obliqueKeypoints() const { return obliqueKeypoints_; }
    [[nodiscard]] const cv::Mat& obliqueDescriptors() const { return obliqueDescriptors_; }

    // The expensive part, computed once and cached on disk: features and alignment points.
    void computeFeatures();
    [[nodiscard]] bool writeFeatures(const std::string& file) const;
    [[nodiscard]] bool readFeatures(const std::string& file);

    // Hash of the master's pixels and the feature parameters (hex SHA-256).
    [[nodiscard]] static std::string hashOf(const cv::Mat& masterBgr);

private:
    int id_;
    std::string name_;
    PageGeometry geometry_;
    std::string hash_;
    cv::Mat detectImage_;  // brightest channel at detection size
    cv::Point2d detectScale_;
    std::vector<Level> levels_;
    std::vector<cv::KeyPoint> keypoints_;
    cv::Mat descriptors_;
    std::vector<cv::KeyPoint> obliqueKeypoints_;
    cv::Mat obliqueDescriptors_;
};

}  // namespace pagepop::platform

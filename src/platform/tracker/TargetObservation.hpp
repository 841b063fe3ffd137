#pragma once
#include <opencv2/core.hpp>

#include <array>
#include <string>

namespace pagepop::platform {

// One tracked page in one frame.
struct TargetObservation {
    int id = 0;                          // the target's id in its database
    std::string name;
    cv::Matx33d homography;              // print master px -> picture px
    std::array<cv::Point2d, 4> corners;  // printed corners in picture px (top-left origin, y down): TL, TR, BR, BL
    cv::Matx44f pose;                    // page in the camera (engine) frame; see PageGeometry
};

}  // namespace pagepop::platform

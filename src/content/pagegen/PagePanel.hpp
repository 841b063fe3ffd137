#pragma once
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace pagepop::platform {

// One drawn part of a page that a model face maps onto. Local coordinates are millimetres
// on the model's surface as seen from outside it: x to the right, y down from the top-left
// corner of the panel's bounding box.
struct PagePanel {
    std::string name;                  // the model node that shows this panel
    cv::Size2d size;                   // local bounding box, mm
    std::vector<cv::Point2d> outline;  // closed polygon, local mm
    cv::Point2d origin;                // page pixel of the bounding box's top-left on the page
    cv::Point2d pxPerMm{1.0, 1.0};     // page pixels per local millimetre, along x and y
    bool upsideDown = false;           // turned by half a turn on the page (the far side of a net)

    // Page pixel (continuous, the image spans [0, width] x [0, height]) of a local point.
    [[nodiscard]] cv::Point2d toPage(cv::Point2d local) const;
    [[nodiscard]] std::vector<cv::Point2d> pageOutline() const;
    // Page-pixel length of a local length (the mean of both scales).
    [[nodiscard]] double toPageLength(double mm) const { return mm * 0.5 * (pxPerMm.x + pxPerMm.y); }
};

}  // namespace pagepop::platform

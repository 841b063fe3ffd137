#pragma once
#include <string_view>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/camera/PageDescription.hpp"
#include "content/pagegen/PagePanel.hpp"

namespace pagepop::platform {

// The bundled "house" page: an A5 print master whose middle is the net of a house (four
// walls and two roof slopes, cut and foldable), with a tree, and the model that the net
// folds into. Model sizes are millimetres in glTF's space (x right, y up, +z toward the
// page's bottom edge); the generated files are in metres.
struct HousePageDesign {
    HousePageDesign();

    // Print master: 10 pixels per printed millimetre.
    int widthPx = 1480;
    int heightPx = 2100;
    double printedWidthMm = 148;
    double printedHeightMm = 210;

    // House body.
    double wallWidth = 72;   // along x: front and back walls
    double wallDepth = 50;   // along z: side walls
    double wallHeight = 45;  // eaves above the base plate
    double roofRise = 27;    // ridge above the eaves; the ridge runs along x
    cv::Point3d housePosition{22.5, 3, -5};  // centre of the house's floor

    // Tree: a square trunk and a round crown.
    double trunkWidth = 8;
    double trunkHeight = 35;
    double crownRadius = 22;
    double crownCentreHeight = 53;  // above the tree's foot
    cv::Point3d treePosition{-36.5, 3, 18};

    // Base plate under both, y from 0 to baseThickness; it keeps its own colour.
    double baseMinX = -64, baseMaxX = 64, baseMinZ = -40, baseMaxZ = 45, baseThickness = 3;

    // Where the net lies on the page.
    double netPxPerMm = 7.2;
    cv::Point2d netTopLeft;  // of the net's bounding box, page pixels
    cv::Point2d crownCentrePx{300, 470};
    cv::Rect2d lawnPx{190, 1640, 1100, 110};  // the base plate's panel, in the lawn
    double crownUvShrink = 0.9;               // the crown's UVs stay this far inside its outline

    std::vector<PagePanel> panels;

    [[nodiscard]] double roofSlope() const;  // eaves to ridge, along the roof
    [[nodiscard]] const PagePanel& panel(std::string_view name) const;  // throws std::out_of_range
    // The page's data file; paths relative to the page's folder.
    [[nodiscard]] PageDescription pageDescription() const;

    static constexpr std::string_view kName = "house";
    static constexpr std::string_view kPrintMasterFile = "print_master.png";
    static constexpr std::string_view kModelFile = "house.gltf";
};

}  // namespace pagepop::platform

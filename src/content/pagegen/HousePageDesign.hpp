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
    cv::Point3d housePosition{22.5, 1.5, -5};  // centre of the house's floor

    // Tree: a square trunk and a round crown.
    double trunkWidth = 8;
    double trunkHeight = 35;
    double crownRadius = 22;
    double crownCentreHeight = 53;  // above the tree's foot
    cv::Point3d treePosition{-36.5, 1.5, 18};
    double treeLawnRadius = 9;  // the round patch of lawn the tree stands on

    // The lawn plate under the house, y from 0 to baseThickness, a little larger than the
    // house's floor so the rest of the page stays in view; it wears the drawn lawn.
    double baseMinX = -17.5, baseMaxX = 62.5, baseMinZ = -34, baseMaxZ = 24, baseThickness = 1.5;

    // Things that stand out of the walls, each in front of the part of the wall it is drawn
    // on (panel millimetres; depth out of the wall): the flower box and name plate of the
    // front wall, the ledge over its door, the back window's sill.
    struct Relief {
        const char* name;
        const char* panel;
        cv::Rect2d rect;
        double depth;
    };
    std::vector<Relief> reliefs{{"FlowerBox", "FrontWall", {31, 27, 22, 4.5}, 4.0},
                                {"NamePlate", "FrontWall", {56, 28, 12, 6.5}, 1.0},
                                {"DoorLedge", "FrontWall", {8.5, 12.8, 17, 2.2}, 4.5},
                                {"BackSill", "BackWall", {7, 25, 16, 2}, 2.5}};
    // The roof overhangs the walls by this much at the eaves and the gables, its slabs this thick.
    double eaves = 4, gableOverhang = 3, roofThickness = 1.5;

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

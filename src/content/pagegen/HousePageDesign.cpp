#include "content/pagegen/HousePageDesign.hpp"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

namespace pagepop::platform {
namespace {

std::vector<cv::Point2d> rectangle(double w, double h) { return {{0, 0}, {w, 0}, {w, h}, {0, h}}; }

}  // namespace

HousePageDesign::HousePageDesign() {
    const double s = netPxPerMm;
    const double W = wallWidth, D = wallDepth, Hw = wallHeight, R = roofRise, L = roofSlope();
    const cv::Point2d k{s, s};

    // The net, folded from the front wall: side walls hinge on its sides, the front roof on
    // its top edge, the back roof on the ridge and the back wall on the back eaves, so those
    // two lie upside down on the page.
    const double netWidth = (W + 2 * D) * s;
    netTopLeft = {(widthPx - netWidth) / 2.0, 280.0};
    const double columnX = netTopLeft.x + D * s;
    const double backY = netTopLeft.y;
    const double roofBackY = backY + Hw * s;
    const double roofFrontY = roofBackY + L * s;
    const double frontY = roofFrontY + L * s;
    const std::vector<cv::Point2d> gable{{0, R}, {D / 2, 0}, {D, R}, {D, R + Hw}, {0, R + Hw}};

    panels.push_back({"BackWall", {W, Hw}, rectangle(W, Hw), {columnX, backY}, k, true});
    panels.push_back({"RoofBack", {W, L}, rectangle(W, L), {columnX, roofBackY}, k, true});
    panels.push_back({"RoofFront", {W, L}, rectangle(W, L), {columnX, roofFrontY}, k, false});
    panels.push_back({"FrontWall", {W, Hw}, rectangle(W, Hw), {columnX, frontY}, k, false});
    panels.push_back({"LeftWall", {D, R + Hw}, gable, {netTopLeft.x, frontY - R * s}, k, false});
    panels.push_back({"RightWall", {D, R + Hw}, gable, {columnX + W * s, frontY - R * s}, k, false});

    // The tree keeps the net's scale so its bark and leaves are not stretched.
    std::vector<cv::Point2d> circle;
    for (int i = 0; i < 64; ++i) {
        const double a = 2 * std::numbers::pi * i / 64;
        circle.emplace_back(crownRadius + crownRadius * std::cos(a), crownRadius + crownRadius * std::sin(a));
    }
    panels.push_back({"TreeCrown",
                      {2 * crownRadius, 2 * crownRadius},
                      circle,
                      {crownCentrePx.x - crownRadius * s, crownCentrePx.y - crownRadius * s},
                      k,
                      false});
    panels.push_back({"TreeTrunk",
                      {trunkWidth, trunkHeight},
                      rectangle(trunkWidth, trunkHeight),
                      {crownCentrePx.x - trunkWidth * s / 2, crownCentrePx.y + crownRadius * s + 27},
                      k,
                      false});

    // The base plate's top, seen from above with the page's top edge up, stretched over the lawn.
    const double baseW = baseMaxX - baseMinX, baseD = baseMaxZ - baseMinZ;
    panels.push_back({"Base",
                      {baseW, baseD},
                      rectangle(baseW, baseD),
                      {lawnPx.x, lawnPx.y},
                      {lawnPx.width / baseW, lawnPx.height / baseD},
                      false});
}

double HousePageDesign::roofSlope() const { return std::hypot(wallDepth / 2, roofRise); }

const PagePanel& HousePageDesign::panel(std::string_view name) const {
    for (const auto& p : panels) {
        if (p.name == name) {
            return p;
        }
    }
    throw std::out_of_range("house page has no panel " + std::string(name));
}

PageDescription HousePageDesign::pageDescription() const {
    PageDescription page;
    page.name = std::string(kName);
    page.title = "My House";
    page.printMaster = std::string(kPrintMasterFile);
    page.printedWidthMm = printedWidthMm;
    page.printedHeightMm = printedHeightMm;
    page.model.path = std::string(kModelFile);
    page.dontColor = {};
    page.hideUI = {"ColouringUI"};
    page.hideModelWhileScanning = true;
    page.autoRotate = PageDescription::AutoRotate{0.2, 0, false, true, false};
    return page;
}

}  // namespace pagepop::platform

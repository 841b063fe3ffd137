// The shipped house model against the page it is cut from: each face shows its own drawn
// panel, the right way round, and the folded net is a closed house standing on its base.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "GltfReadback.hpp"
#include "content/pagegen/HousePageDesign.hpp"

using namespace pagepop::platform;
using pagepop::testing::GltfReadback;

namespace {

const std::vector<std::string> kHouseParts{"FrontWall", "BackWall", "LeftWall", "RightWall", "RoofFront", "RoofBack"};

class HouseModel : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        model_ = new GltfReadback(GltfReadback::read(std::filesystem::path(PAGEPOP_SOURCE_DIR) / "assets" / "pages" /
                                                     "house" / std::string(HousePageDesign::kModelFile)));
    }
    static void TearDownTestSuite() {
        delete model_;
        model_ = nullptr;
    }

    [[nodiscard]] cv::Point2d pagePixel(cv::Vec2d uv) const { return {uv[0] * design_.widthPx, uv[1] * design_.heightPx}; }

    [[nodiscard]] std::vector<cv::Point2f> outline(const std::string& panel) const {
        std::vector<cv::Point2f> out;
        for (const auto& p : design_.panel(panel).pageOutline()) {
            out.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
        }
        return out;
    }

    // The convex solid a part belongs to; an outward face points away from its centre.
    [[nodiscard]] static cv::Vec3d bodyCentre(const std::string& part) {
        std::vector<std::string> body{part};
        if (std::find(kHouseParts.begin(), kHouseParts.end(), part) != kHouseParts.end()) {
            body = kHouseParts;
        }
        cv::Vec3d lo(INFINITY, INFINITY, INFINITY), hi(-INFINITY, -INFINITY, -INFINITY);
        for (const auto& name : body) {
            for (const auto& p : model_->primitive(name).positions) {
                for (int k = 0; k < 3; ++k) {
                    lo[k] = std::min(lo[k], p[k]);
                    hi[k] = std::max(hi[k], p[k]);
                }
            }
        }
        return (lo + hi) / 2;
    }

    static GltfReadback* model_;
    HousePageDesign design_;
};

GltfReadback* HouseModel::model_ = nullptr;

double uvArea(cv::Point2d a, cv::Point2d b, cv::Point2d c) { return (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y); }

}  // namespace

TEST_F(HouseModel, EveryFaceTakesItsColoursFromItsOwnPanel) {
    // part, faces that each show the whole panel
    const std::vector<std::pair<std::string, int>> parts{{"FrontWall", 1}, {"BackWall", 1}, {"LeftWall", 1},
                                                         {"RightWall", 1}, {"RoofFront", 1}, {"RoofBack", 1},
                                                         {"TreeTrunk", 4}, {"Base", 1}};
    for (const auto& [name, faces] : parts) {
        SCOPED_TRACE(name);
        const auto& prim = model_->primitive(name);
        const auto panel = outline(name);
        double covered = 0;
        for (std::size_t i = 0; i < prim.indices.size(); i += 3) {
            const auto a = pagePixel(prim.uvs[prim.indices[i]]);
            const auto b = pagePixel(prim.uvs[prim.indices[i + 1]]);
            const auto c = pagePixel(prim.uvs[prim.indices[i + 2]]);
            for (const auto& p : {a, b, c}) {
                EXPECT_GE(cv::pointPolygonTest(panel, cv::Point2f(p), true), -0.5) << "corner off the panel at " << p;
            }
            const cv::Point2d centroid = (a + b + c) / 3.0;
            const double area = std::abs(uvArea(a, b, c));
            if (area > 1) {
                // Inside the panel, clear of its outline.
                EXPECT_GT(cv::pointPolygonTest(panel, cv::Point2f(centroid), true), 4.0) << "centroid at " << centroid;
            }
            covered += area / 2;
        }
        EXPECT_NEAR(covered, faces * cv::contourArea(panel), 0.002 * faces * cv::contourArea(panel));
    }
}

TEST_F(HouseModel, TheCrownShowsTheDrawnCrown) {
    const auto& prim = model_->primitive("TreeCrown");
    const double r = design_.crownRadius * design_.netPxPerMm;
    for (const auto& uv : prim.uvs) {
        EXPECT_LE(cv::norm(pagePixel(uv) - design_.crownCentrePx), r * design_.crownUvShrink + 0.5);
    }
    // Seen from the front the crown uses the whole drawn circle, so the projection was not squashed.
    double reach = 0;
    for (const auto& uv : prim.uvs) {
        reach = std::max(reach, cv::norm(pagePixel(uv) - design_.crownCentrePx));
    }
    EXPECT_NEAR(reach, r * design_.crownUvShrink, 0.5);
}

TEST_F(HouseModel, PicturesAreNotMirrored) {
    // Seen from outside, a triangle that runs counter-clockwise must also run counter-clockwise
    // on the page (u right, v down: a negative signed area), or the door, the cat and the name
    // plate come out mirror-written. "Outside" comes from the solid, not from the winding.
    // The crown's back half is mirrored by design.
    for (const auto& prim : model_->primitives) {
        SCOPED_TRACE(prim.node);
        const cv::Vec3d centre = bodyCentre(prim.node);
        for (std::size_t i = 0; i < prim.indices.size(); i += 3) {
            const auto ia = prim.indices[i], ib = prim.indices[i + 1], ic = prim.indices[i + 2];
            const auto &a = prim.positions[ia], &b = prim.positions[ib], &c = prim.positions[ic];
            const cv::Vec3d out = (a + b + c) / 3 - centre;
            if (prim.node == "TreeCrown" && out[2] < 1e-9) {
                continue;
            }
            const bool counterClockwise = (b - a).cross(c - a).dot(out) > 0;
            const double area = uvArea(pagePixel(prim.uvs[ia]), pagePixel(prim.uvs[ib]), pagePixel(prim.uvs[ic]));
            if (std::abs(area) > 1e-3) {
                EXPECT_EQ(counterClockwise, area < 0) << "triangle " << i / 3;
            }
        }
    }
}

TEST_F(HouseModel, FacesPointOutward) {
    for (const auto& prim : model_->primitives) {
        SCOPED_TRACE(prim.node);
        const cv::Vec3d centre = bodyCentre(prim.node);
        for (std::size_t i = 0; i < prim.indices.size(); i += 3) {
            const auto& a = prim.positions[prim.indices[i]];
            const auto& b = prim.positions[prim.indices[i + 1]];
            const auto& c = prim.positions[prim.indices[i + 2]];
            const cv::Vec3d n = (b - a).cross(c - a);
            const cv::Vec3d normal =
                prim.normals[prim.indices[i]] + prim.normals[prim.indices[i + 1]] + prim.normals[prim.indices[i + 2]];
            EXPECT_GT(n.dot((a + b + c) / 3 - centre), 0) << "triangle " << i / 3 << " winds inward";
            EXPECT_GT(n.dot(normal), 0) << "triangle " << i / 3 << " disagrees with its normals";
            EXPECT_NEAR(cv::norm(prim.normals[prim.indices[i]]), 1.0, 1e-5);
        }
    }
}

TEST_F(HouseModel, TheFoldedNetIsClosedAboveTheFloor) {
    // Every edge of the house body is shared by exactly two triangles, but for the floor's
    // edges, which rest on the base: a gap here is a roof or gable that does not fit.
    using Key = std::tuple<long, long, long>;
    auto key = [](const cv::Vec3d& p) {
        return Key{std::lround(p[0] * 1e5), std::lround(p[1] * 1e5), std::lround(p[2] * 1e5)};
    };
    std::map<std::pair<Key, Key>, int> edges;
    double floor = INFINITY;
    for (const auto& name : kHouseParts) {
        const auto& prim = model_->primitive(name);
        for (std::size_t i = 0; i < prim.indices.size(); i += 3) {
            for (int k = 0; k < 3; ++k) {
                const auto& a = prim.positions[prim.indices[i + k]];
                const auto& b = prim.positions[prim.indices[i + (k + 1) % 3]];
                floor = std::min({floor, a[1], b[1]});
                auto ka = key(a), kb = key(b);
                edges[std::minmax(ka, kb)]++;
            }
        }
    }
    // A fan splits each face, so inner diagonals count as shared edges too.
    int open = 0;
    for (const auto& [edge, count] : edges) {
        const bool onFloor = std::get<1>(edge.first) == std::lround(floor * 1e5) && std::get<1>(edge.second) == std::lround(floor * 1e5);
        if (onFloor) {
            EXPECT_EQ(count, 1);
            ++open;
        } else {
            EXPECT_EQ(count, 2) << "edge between (" << std::get<0>(edge.first) << "," << std::get<1>(edge.first) << ","
                                << std::get<2>(edge.first) << ") and (" << std::get<0>(edge.second) << ","
                                << std::get<1>(edge.second) << "," << std::get<2>(edge.second) << ") 1e-5 m";
        }
    }
    EXPECT_EQ(open, 4);
}

TEST_F(HouseModel, HouseAndTreeStandOnTheBase) {
    auto lowest = [&](const std::string& name) {
        double y = INFINITY;
        for (const auto& p : model_->primitive(name).positions) {
            y = std::min(y, p[1]);
        }
        return y;
    };
    double baseTop = -INFINITY;
    for (const auto& p : model_->primitive("Base").positions) {
        baseTop = std::max(baseTop, p[1]);
    }
    EXPECT_NEAR(lowest("Base"), 0.0, 1e-7);
    EXPECT_GT(baseTop, 0.0);
    for (const auto& name : {"FrontWall", "BackWall", "LeftWall", "RightWall", "TreeTrunk"}) {
        EXPECT_NEAR(lowest(name), baseTop, 1e-6) << name;
    }
}

TEST_F(HouseModel, TheLawnLeavesMostOfThePageInView) {
    // The plates the house and the tree stand on cover their feet, not the child's colouring
    // around them.
    double covered = 0;
    for (const char* name : {"Base", "TreeLawn"}) {
        double lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
        for (const auto& p : model_->primitive(name).positions) {
            lo[0] = std::min(lo[0], p[0]), hi[0] = std::max(hi[0], p[0]);
            lo[1] = std::min(lo[1], p[2]), hi[1] = std::max(hi[1], p[2]);
        }
        covered += (hi[0] - lo[0]) * (hi[1] - lo[1]);
    }
    const double page = design_.printedWidthMm * design_.printedHeightMm * 1e-6;
    EXPECT_LT(covered, 0.2 * page);
    EXPECT_GT(covered, 0.0);
}

TEST_F(HouseModel, ReliefsAndTheRoofStandOutOfTheHouse) {
    // Flower box, name plate, door ledge and sill lie in front of their walls by their depth;
    // the roof slabs reach past the walls.
    auto extent = [&](const std::string& name, int axis, bool high) {
        double v = high ? -INFINITY : INFINITY;
        for (const auto& p : model_->primitive(name).positions) v = high ? std::max(v, p[axis]) : std::min(v, p[axis]);
        return v;
    };
    const double front = extent("FrontWall", 2, true), back = extent("BackWall", 2, false);
    for (const auto& r : design_.reliefs) {
        SCOPED_TRACE(r.name);
        const bool onFront = std::string(r.panel) == "FrontWall";
        const double reach = onFront ? extent(r.name, 2, true) - front : back - extent(r.name, 2, false);
        EXPECT_NEAR(reach, r.depth * 1e-3, 1e-6);
    }
    EXPECT_GT(extent("RoofFrontSlab", 2, true), front + 1e-3) << "eaves over the front wall";
    EXPECT_LT(extent("RoofBackSlab", 2, false), back - 1e-3);
    EXPECT_GT(extent("RoofFrontSlab", 0, true), extent("RightWall", 0, true) + 1e-3) << "over the gables";
    EXPECT_GT(extent("RoofFrontSlab", 1, true), extent("RoofFront", 1, true)) << "on top of the folded roof";
}

#include "content/pagegen/HouseModelBuilder.hpp"

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <utility>

namespace pagepop::platform {
namespace {

constexpr float kMetresPerMm = 0.001F;

cv::Vec3f metres(const cv::Point3d& mm) {
    return {static_cast<float>(mm.x) * kMetresPerMm, static_cast<float>(mm.y) * kMetresPerMm,
            static_cast<float>(mm.z) * kMetresPerMm};
}

class PartBuilder {
public:
    PartBuilder(const HousePageDesign& design, const PagePanel& panel, std::string parent, int material)
        : design_(design), panel_(panel) {
        part_.name = panel.name;
        part_.parent = std::move(parent);
        part_.material = material;
    }

    // A flat convex face: `local` are panel points (mm) in the order of the panel's
    // outline, `place` puts a panel point in the part's space (mm).
    void face(const std::vector<cv::Point2d>& local, const std::function<cv::Point3d(cv::Point2d)>& place) {
        std::vector<cv::Point3d> pts;
        std::vector<cv::Vec2f> uvs;
        for (const auto& l : local) {
            pts.push_back(place(l));
            uvs.push_back(uvAt(l));
        }
        polygon(pts, uvs);
    }

    // A flat convex polygon, points in the order of a panel outline: clockwise as seen from
    // outside (the panel's y runs down), so Newell's normal points in and is turned round.
    void polygon(const std::vector<cv::Point3d>& pts, const std::vector<cv::Vec2f>& uvs) {
        cv::Point3d n{0, 0, 0};
        for (std::size_t i = 0; i < pts.size(); ++i) {
            const auto& a = pts[i];
            const auto& b = pts[(i + 1) % pts.size()];
            n += cv::Point3d((a.y - b.y) * (a.z + b.z), (a.z - b.z) * (a.x + b.x), (a.x - b.x) * (a.y + b.y));
        }
        n *= -1.0 / cv::norm(n);
        const auto base = static_cast<std::uint16_t>(part_.positions.size());
        for (std::size_t i = 0; i < pts.size(); ++i) {
            vertex(pts[i], n, uvs[i]);
        }
        for (std::size_t i = 1; i + 1 < pts.size(); ++i) {
            triangle(base, static_cast<std::uint16_t>(base + i), static_cast<std::uint16_t>(base + i + 1));
        }
    }

    void vertex(const cv::Point3d& mm, const cv::Point3d& normal, cv::Vec2f uv) {
        part_.positions.push_back(metres(mm));
        part_.normals.emplace_back(static_cast<float>(normal.x), static_cast<float>(normal.y),
                                   static_cast<float>(normal.z));
        part_.uvs.push_back(uv);
    }

    // Emits the triangle counter-clockwise seen from the side its normals face.
    void triangle(std::uint16_t a, std::uint16_t b, std::uint16_t c) {
        const cv::Vec3f e1 = part_.positions[b] - part_.positions[a];
        const cv::Vec3f e2 = part_.positions[c] - part_.positions[a];
        const cv::Vec3f n = part_.normals[a] + part_.normals[b] + part_.normals[c];
        if (e1.cross(e2).dot(n) < 0) {
            std::swap(b, c);
        }
        part_.indices.insert(part_.indices.end(), {a, b, c});
    }

    [[nodiscard]] cv::Vec2f uvAt(cv::Point2d local) const {
        const auto p = panel_.toPage(local);
        return {static_cast<float>(p.x / design_.widthPx), static_cast<float>(p.y / design_.heightPx)};
    }

    [[nodiscard]] PageModel::Part take() { return std::move(part_); }

private:
    const HousePageDesign& design_;
    const PagePanel& panel_;
    PageModel::Part part_;
};

std::vector<cv::Point2d> corners(const PagePanel& p) { return p.outline; }

}  // namespace

PageModel HouseModelBuilder::build(const HousePageDesign& d) {
    PageModel model;
    model.rootName = "HouseModel";
    model.materials.push_back({"Page", {1, 1, 1, 1}, std::string(HousePageDesign::kPrintMasterFile)});
    model.materials.push_back({"Lawn", {0.42F, 0.68F, 0.32F, 1.0F}, ""});
    model.groups.push_back({"House", "", metres(d.housePosition)});
    model.groups.push_back({"Tree", "", metres(d.treePosition)});

    const double W = d.wallWidth, D = d.wallDepth, Hw = d.wallHeight, R = d.roofRise, L = d.roofSlope();
    using P = cv::Point2d;
    using Q = cv::Point3d;
    auto house = [&](const char* name, const std::function<Q(P)>& place) {
        PartBuilder b(d, d.panel(name), "House", 0);
        b.face(corners(d.panel(name)), place);
        model.parts.push_back(b.take());
    };
    house("FrontWall", [&](P l) { return Q(l.x - W / 2, Hw - l.y, D / 2); });
    house("BackWall", [&](P l) { return Q(W / 2 - l.x, Hw - l.y, -D / 2); });
    house("LeftWall", [&](P l) { return Q(-W / 2, Hw + R - l.y, l.x - D / 2); });
    house("RightWall", [&](P l) { return Q(W / 2, Hw + R - l.y, D / 2 - l.x); });
    house("RoofFront", [&](P l) { return Q(l.x - W / 2, Hw + R * (1 - l.y / L), D / 2 * (l.y / L)); });
    house("RoofBack", [&](P l) { return Q(W / 2 - l.x, Hw + R * (1 - l.y / L), -D / 2 * (l.y / L)); });

    {
        // Each side of the trunk shows the whole drawn trunk.
        const double t = d.trunkWidth / 2, h = d.trunkHeight;
        PartBuilder b(d, d.panel("TreeTrunk"), "Tree", 0);
        const auto rect = corners(d.panel("TreeTrunk"));
        b.face(rect, [&](P l) { return Q(l.x - t, h - l.y, t); });
        b.face(rect, [&](P l) { return Q(t, h - l.y, t - l.x); });
        b.face(rect, [&](P l) { return Q(t - l.x, h - l.y, -t); });
        b.face(rect, [&](P l) { return Q(-t, h - l.y, l.x - t); });
        model.parts.push_back(b.take());
    }

    {
        // The crown is projected from the front onto the drawn crown, so its back shows the
        // same leaves mirrored.
        constexpr int kRings = 12;
        constexpr int kSegments = 24;
        const double r = d.crownRadius;
        const double k = d.crownUvShrink;
        const Q centre(0, d.crownCentreHeight, 0);
        PartBuilder b(d, d.panel("TreeCrown"), "Tree", 0);
        auto add = [&](const Q& dir) { b.vertex(centre + r * dir, dir, b.uvAt(P(r + k * r * dir.x, r - k * r * dir.y))); };
        add(Q(0, 1, 0));
        for (int i = 1; i < kRings; ++i) {
            const double theta = std::numbers::pi * i / kRings;
            for (int j = 0; j < kSegments; ++j) {
                const double phi = 2 * std::numbers::pi * j / kSegments;
                add(Q(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)));
            }
        }
        add(Q(0, -1, 0));
        const auto ring = [](int i, int j) { return static_cast<std::uint16_t>(1 + (i - 1) * kSegments + (j % kSegments)); };
        const auto bottom = static_cast<std::uint16_t>(1 + (kRings - 1) * kSegments);
        for (int j = 0; j < kSegments; ++j) {
            b.triangle(0, ring(1, j), ring(1, j + 1));
            b.triangle(bottom, ring(kRings - 1, j + 1), ring(kRings - 1, j));
            for (int i = 1; i + 1 < kRings; ++i) {
                b.triangle(ring(i, j), ring(i + 1, j), ring(i + 1, j + 1));
                b.triangle(ring(i, j), ring(i + 1, j + 1), ring(i, j + 1));
            }
        }
        model.parts.push_back(b.take());
    }

    {
        // Seen from above with the page's top edge up: right is +x, down the page is +z.
        // The sides repeat the top's edge, projected straight down.
        const double x0 = d.baseMinX, x1 = d.baseMaxX, z0 = d.baseMinZ, z1 = d.baseMaxZ, y = d.baseThickness;
        const double bw = x1 - x0, bd = z1 - z0;
        PartBuilder b(d, d.panel("Base"), "", 1);
        b.face({P(0, 0), P(bw, 0), P(bw, bd), P(0, bd)}, [&](P l) { return Q(x0 + l.x, y, z0 + l.y); });
        auto side = [&](P a, P c) {
            const Q ta(x0 + a.x, y, z0 + a.y), tc(x0 + c.x, y, z0 + c.y);
            const auto ua = b.uvAt(a), uc = b.uvAt(c);
            b.polygon({ta, tc, Q(tc.x, 0, tc.z), Q(ta.x, 0, ta.z)}, {ua, uc, uc, ua});
        };
        side(P(0, bd), P(bw, bd));  // front
        side(P(bw, bd), P(bw, 0));  // right
        side(P(bw, 0), P(0, 0));    // back
        side(P(0, 0), P(0, bd));    // left
        model.parts.push_back(b.take());
    }
    return model;
}

}  // namespace pagepop::platform

#include "content/pagegen/HouseModelBuilder.hpp"

#include <array>
#include <cmath>
#include <algorithm>
#include <functional>
#include <map>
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

    // A flat quad facing `outward`, any corner order around it.
    void quad(const std::array<cv::Point3d, 4>& pts, const std::array<cv::Vec2f, 4>& uvs, cv::Point3d outward) {
        outward *= 1.0 / cv::norm(outward);
        const auto base = static_cast<std::uint16_t>(part_.positions.size());
        for (std::size_t i = 0; i < 4; ++i) vertex(pts[i], outward, uvs[i]);
        triangle(base, static_cast<std::uint16_t>(base + 1), static_cast<std::uint16_t>(base + 2));
        triangle(base, static_cast<std::uint16_t>(base + 2), static_cast<std::uint16_t>(base + 3));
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
    struct Wall {
        std::function<Q(P)> place;
        Q outward;
    };
    const std::map<std::string, Wall, std::less<>> walls{
        {"FrontWall", {[&](P l) { return Q(l.x - W / 2, Hw - l.y, D / 2); }, Q(0, 0, 1)}},
        {"BackWall", {[&](P l) { return Q(W / 2 - l.x, Hw - l.y, -D / 2); }, Q(0, 0, -1)}},
        {"LeftWall", {[&](P l) { return Q(-W / 2, Hw + R - l.y, l.x - D / 2); }, Q(-1, 0, 0)}},
        {"RightWall", {[&](P l) { return Q(W / 2, Hw + R - l.y, D / 2 - l.x); }, Q(1, 0, 0)}},
    };
    const auto roofFront = [&](P l) { return Q(l.x - W / 2, Hw + R * (1 - l.y / L), D / 2 * (l.y / L)); };
    const auto roofBack = [&](P l) { return Q(W / 2 - l.x, Hw + R * (1 - l.y / L), -D / 2 * (l.y / L)); };
    for (const char* name : {"FrontWall", "BackWall", "LeftWall", "RightWall"}) house(name, walls.at(name).place);
    house("RoofFront", roofFront);
    house("RoofBack", roofBack);

    // What stands out of the walls: a box on the wall whose front shows the drawing behind
    // it and whose sides carry the drawing's edge.
    for (const auto& relief : d.reliefs) {
        const Wall& wall = walls.at(relief.panel);
        PartBuilder b(d, d.panel(relief.panel), "House", 0);
        const cv::Rect2d& r = relief.rect;
        const std::array<P, 4> c{P(r.x, r.y), P(r.x + r.width, r.y), P(r.x + r.width, r.y + r.height), P(r.x, r.y + r.height)};
        const Q out = wall.outward * relief.depth;
        b.face({c.begin(), c.end()}, [&](P l) { return wall.place(l) + out; });
        const Q middle = wall.place(P(r.x + r.width / 2, r.y + r.height / 2));
        for (std::size_t i = 0; i < 4; ++i) {
            const P a = c[i], e = c[(i + 1) % 4];
            const Q pa = wall.place(a), pe = wall.place(e);
            const Q side = (pa + pe) * 0.5 - middle;
            b.quad({pa + out, pe + out, pe, pa}, {b.uvAt(a), b.uvAt(e), b.uvAt(e), b.uvAt(a)}, side);
        }
        PageModel::Part part = b.take();
        part.name = relief.name;
        model.parts.push_back(std::move(part));
    }

    // The roof as slabs over the folded roof: past the walls at the eaves and the gables, a
    // little thick, their tops meeting over the ridge. The top shows the whole drawn roof
    // (stretched over the overhang); underside and edges carry the drawing's edge.
    auto slab = [&](const char* name, const char* panel, const std::function<Q(P)>& place, double side) {
        PartBuilder b(d, d.panel(panel), "House", 0);
        const double g = d.gableOverhang, e = d.eaves, t = d.roofThickness;
        const Q n = Q(0, D / 2, side * R) * (1.0 / L);           // outward, up and out of the slope
        const double ridge = t * R / (D / 2);                   // where the two tops meet, past the ridge
        // Along the slope: 0 at the ridge, L at the eaves; across: 0 .. W, both extended.
        auto at = [&](double x, double y, bool top) { return place(P(x, y)) + (top ? n * t : Q(0, 0, 0)); };
        auto drawn = [&](double x, double y) {  // the stretched drawing
            return b.uvAt(P((x + g) / (W + 2 * g) * W, std::clamp(y, 0.0, L + e) / (L + e) * L));
        };
        const double x0 = -g, x1 = W + g, y1 = L + e;
        b.quad({at(x0, -ridge, true), at(x1, -ridge, true), at(x1, y1, true), at(x0, y1, true)},
               {drawn(x0, 0), drawn(x1, 0), drawn(x1, y1), drawn(x0, y1)}, n);
        const auto eave = drawn(W / 2, y1);
        b.quad({at(x0, 0, false), at(x1, 0, false), at(x1, y1, false), at(x0, y1, false)}, {eave, eave, eave, eave}, -n);
        const Q down = Q(0, -R, side * D / 2) * (1.0 / L);      // along the slope toward the eaves
        b.quad({at(x0, y1, false), at(x1, y1, false), at(x1, y1, true), at(x0, y1, true)},
               {drawn(x0, y1), drawn(x1, y1), drawn(x1, y1), drawn(x0, y1)}, down);
        const Q across = place(P(1, 0)) - place(P(0, 0));
        for (const double x : {x0, x1}) {
            const Q o = x == x0 ? -across : across;
            const auto edge = drawn(x, L / 2);
            b.quad({at(x, 0, false), at(x, y1, false), at(x, y1, true), at(x, -ridge, true)}, {edge, edge, edge, edge}, o);
        }
        PageModel::Part part = b.take();
        part.name = name;
        model.parts.push_back(std::move(part));
    };
    slab("RoofFrontSlab", "RoofFront", roofFront, 1.0);
    slab("RoofBackSlab", "RoofBack", roofBack, -1.0);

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
        // same leaves mirrored. Its surface swells in a few soft lumps, like the drawn
        // outline's bumps, so it reads as leaves rather than a ball.
        constexpr int kRings = 16;
        constexpr int kSegments = 32;
        const double r = d.crownRadius;
        const double k = d.crownUvShrink;
        const Q centre(0, d.crownCentreHeight, 0);
        PartBuilder b(d, d.panel("TreeCrown"), "Tree", 0);
        const std::array<Q, 7> lumps{Q(0, 1, 0), Q(0.9, 0.3, 0.3), Q(-0.9, 0.35, 0.2), Q(0.3, 0.2, 0.95),
                                     Q(-0.35, 0.25, -0.9), Q(0.55, -0.5, -0.65), Q(-0.5, -0.45, 0.7)};
        auto swell = [&](const Q& dir) {
            double s = 0;
            for (const Q& l : lumps) s += std::exp(-7.0 * (1.0 - dir.dot(l * (1.0 / cv::norm(l)))));
            return 0.86 + 0.14 * std::min(1.0, s);
        };
        auto add = [&](const Q& dir) {
            b.vertex(centre + r * swell(dir) * dir, dir, b.uvAt(P(r + k * r * dir.x, r - k * r * dir.y)));
        };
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
    {
        // The tree's own round patch of lawn, as thick as the plate, wearing a piece of the
        // drawn lawn.
        constexpr int kSides = 20;
        const double rr = d.treeLawnRadius, y = d.baseThickness;
        const double bw = d.baseMaxX - d.baseMinX, bd = d.baseMaxZ - d.baseMinZ;
        const Q foot(d.treePosition.x, 0, d.treePosition.z);
        PartBuilder b(d, d.panel("Base"), "", 1);
        const P patch(rr + 1, bd / 2);  // where on the lawn panel its middle is
        (void)bw;
        std::vector<P> ring;
        for (int i = 0; i < kSides; ++i) {
            const double a = 2 * std::numbers::pi * i / kSides;
            ring.emplace_back(patch.x + rr * std::cos(a), patch.y + rr * std::sin(a));  // clockwise on the panel (y down)
        }
        b.face(ring, [&](P l) { return Q(foot.x + l.x - patch.x, y, foot.z + l.y - patch.y); });
        for (int i = 0; i < kSides; ++i) {
            const P a = ring[static_cast<std::size_t>(i)], e = ring[static_cast<std::size_t>((i + 1) % kSides)];
            const Q ta(foot.x + a.x - patch.x, y, foot.z + a.y - patch.y), te(foot.x + e.x - patch.x, y, foot.z + e.y - patch.y);
            const Q out = (ta + te) * 0.5 - Q(foot.x, y, foot.z);
            b.quad({ta, te, Q(te.x, 0, te.z), Q(ta.x, 0, ta.z)}, {b.uvAt(a), b.uvAt(e), b.uvAt(e), b.uvAt(a)}, out);
        }
        PageModel::Part part = b.take();
        part.name = "TreeLawn";
        model.parts.push_back(std::move(part));
    }
    return model;
}

}  // namespace pagepop::platform

#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/math/Bounds.hpp"
#include "engine/math/Vec2.hpp"
#include "engine/math/Vec3.hpp"

namespace pagepop::engine {

// Triangle mesh data in local space. Triangles wind clockwise seen from their front side,
// so Vec3::cross(b - a, c - a) points out of the front. UV (0, 0) is the texture's
// bottom-left corner (row 0).
struct Mesh {
    std::string name;
    std::vector<Vec3> positions;
    // Empty, or one per position.
    std::vector<Vec2> uvs;
    // Empty, or one per position: outward unit normals, for lit materials.
    std::vector<Vec3> normals;
    // Three indices into positions per triangle.
    std::vector<std::uint32_t> triangles;
    // Axis-aligned box around positions, as of the last recalculateBounds().
    Bounds bounds;
    // Bump after editing so the renderer uploads the mesh again.
    std::uint64_t version = 0;

    // Fits `bounds` to the positions; an empty mesh gets a zero box at the origin.
    void recalculateBounds() {
        if (positions.empty()) {
            bounds = Bounds{};
            return;
        }
        Vec3 lo = positions.front(), hi = positions.front();
        for (const Vec3& p : positions) {
            lo = Vec3::min(lo, p);
            hi = Vec3::max(hi, p);
        }
        bounds = Bounds::fromMinMax(lo, hi);
    }

    // Whole triangles, every index in range, UVs absent or one per position.
    [[nodiscard]] bool valid() const {
        if (triangles.size() % 3 != 0) return false;
        if (!uvs.empty() && uvs.size() != positions.size()) return false;
        for (std::uint32_t i : triangles)
            if (i >= positions.size()) return false;
        return true;
    }
};

}  // namespace pagepop::engine

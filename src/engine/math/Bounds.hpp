#pragma once
#include "engine/math/Vec3.hpp"

namespace pagepop::engine {

// An axis-aligned box given by its centre and full size.
struct Bounds {
    Vec3 center;
    Vec3 size;

    [[nodiscard]] constexpr Vec3 extents() const { return size * 0.5f; }
    [[nodiscard]] constexpr Vec3 min() const { return center - extents(); }
    [[nodiscard]] constexpr Vec3 max() const { return center + extents(); }
    [[nodiscard]] static constexpr Bounds fromMinMax(Vec3 lo, Vec3 hi) { return {(lo + hi) * 0.5f, hi - lo}; }
    // Grows the box to hold `p`.
    constexpr void encapsulate(Vec3 p) { *this = fromMinMax(Vec3::min(min(), p), Vec3::max(max(), p)); }
    // Inside or on the surface.
    [[nodiscard]] constexpr bool contains(Vec3 p) const {
        const Vec3 lo = min(), hi = max();
        return p.x >= lo.x && p.x <= hi.x && p.y >= lo.y && p.y <= hi.y && p.z >= lo.z && p.z <= hi.z;
    }
    constexpr bool operator==(const Bounds&) const = default;
};

}  // namespace pagepop::engine

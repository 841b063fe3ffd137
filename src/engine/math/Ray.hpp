#pragma once
#include "engine/math/Vec3.hpp"

namespace pagepop::engine {

// A half-line from `origin` along `direction` (unit length when made by the engine).
struct Ray {
    Vec3 origin;
    Vec3 direction = Vec3::forward();

    [[nodiscard]] constexpr Vec3 pointAt(float distance) const { return origin + direction * distance; }
};

}  // namespace pagepop::engine

#pragma once
#include <cstdint>

namespace pagepop::app {

// The object's own axis that AutoRotateObject turns about.
enum class ArahPutar : std::int32_t {
    HORIZONTAL = 0,  // y: a turntable spin
    VERTICAL = 1,    // x
    VERTICAL_2 = 2,  // z
};

}  // namespace pagepop::app

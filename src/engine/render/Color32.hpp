#pragma once
#include <cstdint>

namespace pagepop::engine {

// One 8-bit RGBA pixel. RGB textures read back with a = 255 and ignore a on write.
struct Color32 {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;

    constexpr bool operator==(const Color32&) const = default;
};

}  // namespace pagepop::engine

#pragma once
#include <cstdint>
#include <vector>

#include "platform/http/HttpForm.hpp"

namespace pagepop::test {

// A colouring-like 512 x 512 texture: gradients with a little noise from `seed`, about 300 KB as PNG.
[[nodiscard]] std::vector<std::uint8_t> texturePng(std::uint32_t seed);

// The same fields as the operator upload, with stand-in values, and `png` as the texture.
[[nodiscard]] platform::HttpForm uploadForm(const std::vector<std::uint8_t>& png);

// CPU time of the calling thread, in microseconds: what a frame costs the main thread itself,
// apart from the time it was preempted by workers and the server.
[[nodiscard]] double threadCpuMicros();

}  // namespace pagepop::test

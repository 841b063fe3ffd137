#pragma once
#include <opencv2/core.hpp>

#include <cstdint>

namespace pagepop::platform {

// Makes colouring-page line art: black outlines on white inside a framed border, with closed
// regions to fill and small details to track. The same seed gives the same page. It stands in
// for a bundled print master in tests, benchmarks and generated sequences.
class LineArtGenerator {
public:
    // A portrait page of `size` pixels (A4 at 150 dpi by default), CV_8UC3.
    [[nodiscard]] static cv::Mat generate(std::uint64_t seed, cv::Size size = {1240, 1754});
};

}  // namespace pagepop::platform

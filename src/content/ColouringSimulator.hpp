#pragma once
#include <cstdint>

#include <opencv2/core.hpp>

namespace pagepop::platform {

// Colours a print master the way a child does: closed areas filled flat with crayon (streaky,
// not quite to the lines, sometimes over them), colours that run across neighbouring small
// areas, some areas left white, and scribbles across lines and off the page's border.
// Crayon is laid over the paper multiplicatively, so the line art never gets lighter.
class ColouringSimulator {
public:
    struct Options {
        double fillChance = 0.85;  // share of areas that get coloured
        int minScribbles = 6;
        int maxScribbles = 14;
    };

    // Master pixels darker than this are line art; the rest is paper split into areas.
    static constexpr int kLineThreshold = 128;

    ColouringSimulator() = default;
    explicit ColouringSimulator(Options options) : options_(options) {}

    // The coloured page, 8-bit BGR, the master's size. `master` is 8-bit gray or BGR.
    // The same master and seed always give the same page. Throws std::invalid_argument
    // for an empty master or one of another type.
    [[nodiscard]] cv::Mat colour(const cv::Mat& master, std::uint64_t seed) const;

    // A coloured page as a captured colouring should look: area-resampled to size x size.
    [[nodiscard]] static cv::Mat groundTruth(const cv::Mat& coloured, int size = 512);

private:
    Options options_;
};

}  // namespace pagepop::platform

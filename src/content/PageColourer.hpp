#pragma once
#include <opencv2/core.hpp>

#include <cstdint>

namespace pagepop::platform {

// Colours a print master the way children do: crayon and felt-tip fills of the regions between
// the lines (uneven pressure, paper showing through, spilling over the lines), some regions left
// white, and scribbled strokes across the lines. Deterministic by seed.
class PageColourer {
public:
    struct Style {
        double fillShare = 0.8;     // share of regions that get a fill
        double darkShare = 0.15;    // share of fills in dark colours (brown, navy, purple, black)
        int scribbles = 12;         // strokes drawn across the lines
        double spillPixels = 3.0;   // how far fills wander over the lines, in master pixels at 1240 wide
    };

    // `master` is CV_8UC3 line art; the result has its size and type.
    [[nodiscard]] static cv::Mat colour(const cv::Mat& master, std::uint64_t seed, const Style& style);
    [[nodiscard]] static cv::Mat colour(const cv::Mat& master, std::uint64_t seed) { return colour(master, seed, Style{}); }
};

}  // namespace pagepop::platform

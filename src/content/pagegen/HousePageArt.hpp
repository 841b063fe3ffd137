#pragma once
#include <opencv2/core.hpp>

#include "content/pagegen/HousePageDesign.hpp"

namespace pagepop::platform {

// Draws the house page's print master: black outlines on white, a thick border, the net
// of the house with its tree, and scenery round it; every area closed so it can be filled.
// The details differ all over the page and no two corners match, so a tracker finds the
// page and its orientation. The same design always gives the same pixels.
class HousePageArt {
public:
    // 8-bit, one channel, design.widthPx x design.heightPx.
    [[nodiscard]] static cv::Mat draw(const HousePageDesign& design);
};

}  // namespace pagepop::platform

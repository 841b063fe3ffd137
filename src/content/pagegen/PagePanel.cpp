/*
 * Converts a panel's local millimetres to page pixels, for single points or the whole outline in
 * its order.
 */
#include "content/pagegen/PagePanel.hpp"

namespace pagepop::platform {

cv::Point2d PagePanel::toPage(cv::Point2d local) const {
    // Turning comes before scaling, so origin stays the top-left on the page: in a 72 x 45 panel,
    // (0, 0) becomes (72, 45).
    if (upsideDown) {
        local = {size.width - local.x, size.height - local.y};
    }
    return {origin.x + local.x * pxPerMm.x, origin.y + local.y * pxPerMm.y};
}

std::vector<cv::Point2d> PagePanel::pageOutline() const {
    std::vector<cv::Point2d> out;
    out.reserve(outline.size());
    for (const auto& p : outline) {
        out.push_back(toPage(p));
    }
    return out;
}

}  // namespace pagepop::platform

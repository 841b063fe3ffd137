#pragma once
#include <opencv2/core.hpp>

#include "content/pagegen/PageModel.hpp"

namespace pagepop::tools {

// Pictures for checking a page by eye.
class Preview {
public:
    // The model's UV triangles drawn over the page, one colour per part.
    [[nodiscard]] static cv::Mat net(const platform::PageModel& model, const cv::Mat& page);
    // The model standing on the page, seen from the front right and above, wearing `page`
    // (a print master or a colouring, BGR) as every textured material's texture.
    [[nodiscard]] static cv::Mat render(const platform::PageModel& model, const cv::Mat& page, double pageWidthM,
                                        double pageHeightM, double turnDeg = 30);
};

}  // namespace pagepop::tools

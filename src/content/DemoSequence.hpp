#pragma once
#include <cstdint>

#include <opencv2/core.hpp>

#include "content/SequenceGenerator.hpp"

namespace pagepop::app {

// The generated camera sequence of the demo: a child's coloured page on a desk, seen by a
// camera over the table from the side facing the child, so the page lies upside down in
// the camera's picture (the video flips of the scan turn it upright on the screen). The
// page comes into view partly, then wholly (captured), is held in view for the
// confirmation; once the model shows, the camera leans lower and goes round the page to the
// side of its bottom edge, so the page and the model's front end upright in its picture.
class DemoSequence {
public:
    struct Options {
        std::uint64_t seed = 7;
        cv::Size size{1280, 720};
        double fps = 30;
        double seconds = 12;
        // The camera and the light, for trials beyond the steady default (see SequenceOptions).
        double exposure = -1;
        double noiseSigma = -1;
        double lampWarmth = 0;
        double lampBrightness = 1;
    };

    // `master` and `coloured`: the print master and the coloured page (8-bit BGR, one size);
    // `widthMetres`: the printed width.
    [[nodiscard]] static platform::SequenceOptions make(const cv::Mat& master, const cv::Mat& coloured,
                                                        double widthMetres, const Options& options);
    // Seconds into the sequence by which the page is wholly in view.
    static constexpr double kWhollyInViewBy = 2.1;
};

}  // namespace pagepop::app

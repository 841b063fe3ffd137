#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "support/ColouringRig.hpp"
#include "content/trial/CaptureTrial.hpp"

namespace pagepop::test {
namespace {

// The whole road, headless and small: the bundled page coloured as a child would, the demo
// sequence, the real tracker, the colouring scene built from the bundled data.
TEST_F(ColouringTest, CaptureOfAGeneratedFrameMatchesTheColouredPage) {
    CaptureTrial::Options o;
    o.size = {640, 360};
    o.seed = 5;
    const CaptureTrial::Result r = CaptureTrial::run(o);
    ASSERT_TRUE(r.captured) << "no capture within " << o.maxFrames << " frames";
    const CaptureTrial::Measurement& m = r.measurement;
    ASSERT_TRUE(m.oracleMade);
    ASSERT_EQ(m.capture.size(), cv::Size(512, 512));

    EXPECT_LT(m.cornerErrorPx, 1.0);
    EXPECT_GE(m.ours.psnr, m.oracle.psnr - 0.5);
    EXPECT_GE(m.ours.ssim, m.oracle.ssim - 0.02);
    EXPECT_GT(m.ours.psnr, 12.0);
    EXPECT_GT(m.ours.ssim, 0.45);

    // The page upright and unmirrored: the ground truth fits far better as it is than turned
    // or mirrored.
    for (const int flip : {-1, 0, 1}) {
        cv::Mat wrong;
        cv::flip(r.groundTruth, wrong, flip);
        EXPECT_GT(m.ours.psnr, CaptureFidelity::psnr(m.capture, wrong) + 3.0) << "flip code " << flip;
    }
}

}  // namespace
}  // namespace pagepop::test

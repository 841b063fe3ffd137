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

// Every opt-in improvement under a warm lamp: the capture itself is much closer to the
// colouring than the plain one, and the live texture's mean of still frames after it closer
// still.
TEST_F(ColouringTest, TheImprovedCaptureUnderAWarmLampAndItsLiveMean) {
    CaptureTrial::Options o;
    o.size = {640, 360};
    o.seed = 5;
    o.maxFrames = 300;
    o.lampWarmth = 1.5;
    const CaptureTrial::Result plain = CaptureTrial::run(o);
    ASSERT_TRUE(plain.captured);

    auto& q = o.quality;
    q.filter = CaptureQuality::Filter::Cubic;
    q.sharpen = 0.3;
    q.sharpestWithin = 0.5;
    q.whiteBalance = true;
    q.liveTexture = true;
    o.liveSeconds = 0.5;
    const CaptureTrial::Result r = CaptureTrial::run(o);
    ASSERT_TRUE(r.captured);
    EXPECT_GT(r.first.psnr, plain.measurement.ours.psnr + 3.0);
    EXPECT_LT(r.first.deltaE, plain.measurement.ours.deltaE / 2) << "the lamp's cast is gone";
    // The trial repeats exactly, so a small margin is a sound one.
    EXPECT_GT(r.measurement.ours.psnr, r.first.psnr + 0.1) << "the live mean";
    EXPECT_LT(r.measurement.ours.deltaE, r.first.deltaE - 0.2) << "the live mean";
}

}  // namespace
}  // namespace pagepop::test

#include <gtest/gtest.h>

#include "InteractionRig.hpp"
#include "app/interaction/PinchZoom.hpp"
#include "engine/core/Settings.hpp"
#include "platform/camera/CameraDevice.hpp"

using namespace pagepop;
using namespace pagepop::app;
using namespace pagepop::engine;
using platform::CameraDevice;

namespace {

// A device with at most 4 zoom steps and a PinchZoom in the scene.
class PinchZoomTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = Settings::global();
        Settings s;
        s.set("camera.maxZoom", 4.0);
        Settings::setGlobal(s);
        CameraDevice::instance().reset();
    }
    void TearDown() override {
        CameraDevice::instance().reset();
        Settings::setGlobal(saved_);
    }
    [[nodiscard]] static int deviceZoom() { return CameraDevice::instance().zoom(); }

    test::InteractionRig rig;
    PinchZoom& zoom = rig.engine.createObject("zoom").addComponent<PinchZoom>();

private:
    Settings saved_;
};

}  // namespace

TEST_F(PinchZoomTest, StartsAtZeroWithItsFixedSpeed) {
    EXPECT_FLOAT_EQ(zoom.CameraZoomSpeed, 0.05f);
    EXPECT_FLOAT_EQ(zoom.CurrentCameraZoom, 0.0f);
}

TEST_F(PinchZoomTest, SpreadingTheFingersByTwentyPixelsIsOneZoomStep) {
    rig.script.pinch({400, 300}, 100, 120, 1);
    rig.frame();  // both down: no change of distance yet
    EXPECT_FLOAT_EQ(zoom.CurrentCameraZoom, 0.0f);
    rig.frame();
    EXPECT_FLOAT_EQ(zoom.prevTouchDeltaMag, 100.0f);
    EXPECT_FLOAT_EQ(zoom.touchDeltaMag, 120.0f);
    EXPECT_FLOAT_EQ(zoom.deltaMagnitudediff, 20.0f);
    EXPECT_NEAR(zoom.CurrentCameraZoom, 1.0f, 1e-5f);
    rig.frame();  // both lift

    rig.script.pinch({400, 300}, 100, 150, 5);  // 50 px more in five frames of 10
    rig.frames(7);
    EXPECT_NEAR(zoom.CurrentCameraZoom, 3.5f, 1e-4f);
    EXPECT_EQ(deviceZoom(), 3);
}

TEST_F(PinchZoomTest, TheDeviceGetsTheKeptZoomTruncatedToAWholeStep) {
    const struct {
        float kept;
        int device;
    } cases[] = {{2.9f, 2}, {3.999f, 3}, {4.0f, 4}, {1.5f, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kept);
        zoom.CurrentCameraZoom = c.kept;
        rig.script.down(0, {100, 100}).down(1, {200, 100}).next().up(0, {100, 100}).up(1, {200, 100});
        rig.frames(3);  // two still fingers: the kept zoom stays and the device follows it
        EXPECT_FLOAT_EQ(zoom.CurrentCameraZoom, c.kept);
        EXPECT_EQ(deviceZoom(), c.device);
    }
}

TEST_F(PinchZoomTest, TheKeptZoomStaysWithinZeroAndTheDevicesMaximum) {
    rig.script.pinch({400, 300}, 300, 100, 4);  // inward at zoom 0
    rig.frames(6);
    EXPECT_FLOAT_EQ(zoom.CurrentCameraZoom, 0.0f);
    EXPECT_EQ(deviceZoom(), 1);  // the device's lowest step shows the whole picture

    rig.script.pinch({400, 300}, 100, 700, 6);  // 30 steps outward
    rig.frames(8);
    EXPECT_FLOAT_EQ(zoom.CurrentCameraZoom, 4.0f);
    EXPECT_EQ(deviceZoom(), 4);

    rig.script.pinch({400, 300}, 200, 180, 1);  // and back at once from the ceiling, not from 30
    rig.frames(3);
    EXPECT_NEAR(zoom.CurrentCameraZoom, 3.0f, 1e-5f);
    EXPECT_EQ(deviceZoom(), 3);
}

TEST_F(PinchZoomTest, OneOrThreeFingersDoNothing) {
    CameraDevice::instance().setZoom(3);
    rig.script.drag({100, 100}, {300, 100}, 2);
    rig.frames(4);
    rig.script.down(0, {100, 100}).down(1, {200, 100}).down(2, {300, 100})
        .next().move(0, {50, 100}).move(1, {250, 100})
        .next().up(0, {50, 100}).up(1, {250, 100}).up(2, {300, 100});
    rig.frames(4);
    EXPECT_FLOAT_EQ(zoom.CurrentCameraZoom, 0.0f);
    EXPECT_EQ(deviceZoom(), 3);  // left as it was until a pinch sets it
}

TEST_F(PinchZoomTest, TheWheelAndATouchpadPinchGiveTheSameSteps) {
    rig.script.scroll(1);
    rig.frame();
    EXPECT_NEAR(zoom.CurrentCameraZoom, 1.0f, 1e-5f);  // one notch = 20 px of spread
    rig.script.scroll(2).next().pinchBy(10).next().pinchBy(10);
    rig.frames(3);
    EXPECT_NEAR(zoom.CurrentCameraZoom, 4.0f, 1e-5f);
    EXPECT_EQ(deviceZoom(), 4);
    rig.script.scroll(-0.5f);  // a touchpad's smooth scroll: half a step, kept as a fraction
    rig.frame();
    EXPECT_NEAR(zoom.CurrentCameraZoom, 3.5f, 1e-5f);
    EXPECT_EQ(deviceZoom(), 3);
    rig.frames(3);  // no further wheel: nothing changes
    EXPECT_NEAR(zoom.CurrentCameraZoom, 3.5f, 1e-5f);
}

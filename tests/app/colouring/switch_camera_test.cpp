/*
 * Clicks the camera buttons and checks that the camera in use, its flips and the button colours
 * stay in step. The device is a single shared instance, given plain picture sources for type 0
 * (rear) and type 1 (front), and the SwitchCamera component acts on it when a button is clicked.
 * The fixture starts the rear camera, wires the buttons and runs one frame, so a test begins with
 * set-up finished and both flips on.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/ColouringRig.hpp"
#include "app/colouring/SwitchCamera.hpp"
#include "engine/core/Engine.hpp"
#include "engine/ui/Button.hpp"
#include "engine/ui/UiImage.hpp"
#include "platform/camera/FrameSource.hpp"
#include "support/LogCapture.hpp"

namespace pagepop::test {

using namespace pagepop::engine;
namespace {

using platform::CameraDevice;

// An endless grey picture.
class PlainSource : public platform::FrameSource {
public:
    bool read(platform::Frame& out) override {
        // A matrix takes rows before columns, so this is 32 wide and 24 high, in agreement with
        // size() below.
        out.bgr = cv::Mat(24, 32, CV_8UC3, cv::Scalar(90, 90, 90));
        out.index = index_++;
        return true;
    }
    [[nodiscard]] cv::Size size() const override { return {32, 24}; }
    [[nodiscard]] std::string describe() const override { return "plain"; }

private:
    std::int64_t index_ = 0;
};

// The three buttons and a SwitchCamera on a device whose rear and front cameras both work,
// the rear one running.
class SwitchCameraTest : public ColouringTest {
protected:
    void SetUp() override {
        ColouringTest::SetUp();
        // The sources are set anew for each test, because the shared device outlives the fixture.
        device().setSourceForType(0, std::make_unique<PlainSource>());
        device().setSourceForType(1, std::make_unique<PlainSource>());
        device().setCameraType(0);
        // A failed assertion here ends SetUp, and gtest then skips the test's body.
        ASSERT_TRUE(device().start());
        switchBtn = &button("SwitchCamera");
        horizontalBtn = &button("FlipHorizontal");
        verticalBtn = &button("FlipVertical");
        SceneObject& o = engine.createObject("CameraButtons");
        // The object is inactive while the component is added and activated once the three buttons
        // are assigned, so the component does not become active with null buttons.
        o.setActive(false);
        sc = &o.addComponent<SwitchCamera>();
        sc->switchCameraBtn = switchBtn;
        sc->flipHorizontalBtn = horizontalBtn;
        sc->flipVerticalBtn = verticalBtn;
        o.setActive(true);
        // The component completes its set-up during this frame; the tests rely on it having run.
        engine.runFrame(1.0f / 30.0f);
    }
    static CameraDevice& device() { return CameraDevice::instance(); }
    Button& button(const std::string& name) {
        SceneObject& o = engine.createObject(name);
        // This colour is neither the on nor the off tint, so a button that was not tinted at all
        // is noticed.
        o.addComponent<UiImage>().setColor({0.2f, 0.3f, 0.4f, 1.0f});
        return o.addComponent<Button>();
    }
    static Color tintOf(const Button* b) { return b->targetImage()->color(); }
    // Flags, device flips and tints agree and are `horizontal` / `vertical`.
    void expectFlips(bool horizontal, bool vertical) const {
        // The same fact is held in three places: the component's flags, the device and the button
        // tints. Checking them together catches a change that reaches just one or two.
        EXPECT_EQ(sc->horizontalFlip, horizontal);
        EXPECT_EQ(sc->verticalFlip, vertical);
        EXPECT_EQ(device().flipped(CameraDevice::kHorizontal), horizontal);
        EXPECT_EQ(device().flipped(CameraDevice::kVertical), vertical);
        EXPECT_EQ(tintOf(horizontalBtn), horizontal ? SwitchCamera::kOn : SwitchCamera::kOff);
        EXPECT_EQ(tintOf(verticalBtn), vertical ? SwitchCamera::kOn : SwitchCamera::kOff);
    }

    Engine engine;
    Button* switchBtn = nullptr;
    Button* horizontalBtn = nullptr;
    Button* verticalBtn = nullptr;
    SwitchCamera* sc = nullptr;
};

TEST_F(SwitchCameraTest, AfterSetUpBothFlipsAreOnAndBothButtonsGreen) {
    EXPECT_TRUE(sc->isInit);
    expectFlips(true, true);
    // expectFlips compares with these constants, so their actual colours are pinned here. The
    // extra parentheses keep the macro from splitting the braces at their commas.
    EXPECT_EQ(SwitchCamera::kOn, (Color{0, 1, 0, 1}));
    EXPECT_EQ(SwitchCamera::kOff, (Color{1, 1, 1, 1}));
}

TEST_F(SwitchCameraTest, TheSwitchAlternatesCamerasWithTheirFlips) {
    struct Step {
        int type;
        bool flips;
    };
    // The rear camera has its flips on after set-up but off when it is switched back to, so the
    // starting state does not recur in the table.
    const Step table[] = {{1, true}, {0, false}, {1, true}};
    for (const Step& step : table) {
        SCOPED_TRACE(step.type);
        const auto starts = device().startCount();
        switchBtn->click();
        EXPECT_EQ(device().cameraType(), step.type);
        EXPECT_TRUE(device().running());
        // One click must restart the camera exactly once.
        EXPECT_EQ(device().startCount(), starts + 1);
        expectFlips(step.flips, step.flips);
    }
}

TEST_F(SwitchCameraTest, AFlipButtonPressedTwiceIsBackWhereItWas) {
    // Each button changes its own axis; the other must stay as it was throughout.
    horizontalBtn->click();
    expectFlips(false, true);
    horizontalBtn->click();
    expectFlips(true, true);
    verticalBtn->click();
    expectFlips(true, false);
    verticalBtn->click();
    expectFlips(true, true);
}

TEST_F(SwitchCameraTest, ASwitchOverridesTheFlipButtons) {
    horizontalBtn->click();  // rear camera, horizontal off
    switchBtn->click();      // front-facing: both on
    expectFlips(true, true);
    verticalBtn->click();
    switchBtn->click();  // rear: both off
    expectFlips(false, false);
}

TEST_F(SwitchCameraTest, ResumingDoesNotApplyTheFlipsAgain) {
    // The device is changed behind the component's back. Had resuming applied the component's
    // flags again, the horizontal flip would be on afterwards.
    device().flip(CameraDevice::kHorizontal, false);  // asked for by someone else
    engine.setPaused(true);
    engine.setPaused(false);
    engine.runFrame(1.0f / 30.0f);
    EXPECT_FALSE(device().flipped(CameraDevice::kHorizontal));
    EXPECT_TRUE(sc->horizontalFlip);
}

TEST_F(SwitchCameraTest, ACameraThatDoesNotStartLeavesTheOneBefore) {
    // The ready-made front source is removed and the setting names a file that does not exist, so
    // starting the front camera has to fail.
    device().setSourceForType(1, nullptr);
    Settings s = Settings::global();
    s.set("camera.front.source", std::string("video:/nonexistent/front.mp4"));
    Settings::setGlobal(s);
    LogCapture log;
    switchBtn->click();
    EXPECT_TRUE(log.contains(LogKind::Error, "back to the one before"));
    EXPECT_EQ(device().cameraType(), 0);
    EXPECT_TRUE(device().running());
    // The flips are as they were before the click. An ordinary switch to the rear camera would
    // have turned both off.
    expectFlips(true, true);
}

}  // namespace
}  // namespace pagepop::test

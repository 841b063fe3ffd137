/*
 * Takes the capture component through its whole cycle on a simulated page: scanning, capturing,
 * confirming, showing the coloured model, and scanning again after a reset. The rig places the
 * page's corners on a small screen, and rig.frame() advances the engine and returns the rendered
 * screen. A capture begins and ends within one frame, hiding the UI and the marker in between, so
 * some tests add components that run later in the same frame to observe or disturb it. Empty
 * regions, pausing, deactivation and the live texture built from several frames are covered as
 * well.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "support/ColouringRig.hpp"
#include "support/LogCapture.hpp"
#include "platform/camera/FrameSource.hpp"

namespace pagepop::test {

using namespace pagepop::engine;
namespace {

using platform::CameraDevice;

// Positions are screen pixels with y counted upwards, so a top corner has the larger y. The order
// is top-left, top-right, bottom-left, bottom-right.
struct CornerCase {
    const char* name;
    Vec2 tl, tr, dl, dr;
    bool captures;
};

void PrintTo(const CornerCase& c, std::ostream* os) { *os << c.name; }

// W = 256, H = 128. Every row but the passing ones breaks one condition.
const CornerCase kCornerCases[] = {
    {"inside", {20, 100}, {230, 110}, {30, 10}, {220, 20}, true},
    {"justInsideEveryEdge", {0.5f, 127.5f}, {255.5f, 127.5f}, {0.5f, 0.5f}, {255.5f, 0.5f}, true},
    {"topLeftOnLeftEdge", {0, 100}, {230, 110}, {30, 10}, {220, 20}, false},
    {"topLeftLeftOfScreen", {-5, 100}, {230, 110}, {30, 10}, {220, 20}, false},
    {"topLeftOnTopEdge", {20, 128}, {230, 110}, {30, 10}, {220, 20}, false},
    {"topRightOnRightEdge", {20, 100}, {256, 110}, {30, 10}, {220, 20}, false},
    {"topRightOnTopEdge", {20, 100}, {230, 128}, {30, 10}, {220, 20}, false},
    {"downLeftOnLeftEdge", {20, 100}, {230, 110}, {0, 10}, {220, 20}, false},
    {"downLeftOnBottomEdge", {20, 100}, {230, 110}, {30, 0}, {220, 20}, false},
    {"downRightOnRightEdge", {20, 100}, {230, 110}, {30, 10}, {256, 20}, false},
    {"downRightOnBottomEdge", {20, 100}, {230, 110}, {30, 10}, {220, 0}, false},
    {"downRightBelowScreen", {20, 100}, {230, 110}, {30, 10}, {220, -40}, false},
    {"upsideDown", {220, 20}, {30, 10}, {230, 110}, {20, 100}, false},
    {"quarterTurnLeft", {30, 10}, {20, 100}, {220, 20}, {230, 110}, false},
    {"quarterTurnRight", {230, 110}, {220, 20}, {20, 100}, {30, 10}, false},
    {"topLeftLevelWithDownRight", {20, 50}, {230, 110}, {30, 10}, {220, 50}, false},
    {"topRightLevelWithDownLeft", {20, 100}, {230, 60}, {30, 60}, {220, 20}, false},
};

class CornerTest : public ColouringTest, public ::testing::WithParamInterface<CornerCase> {};

// The table covers eight edge limits, two for each corner, and two height orders: top-left above
// bottom-right and top-right above bottom-left. The comparisons are strict, so a corner at x = 0
// or y = 128 fails while 0.5 and 127.5 pass.
TEST_P(CornerTest, CapturesOnlyWhenAllTenConditionsHold) {
    const CornerCase& c = GetParam();
    ColouringRig rig;
    rig.placeCorners(c.tl, c.tr, c.dl, c.dr);
    rig.trackable->isFound = true;
    // One frame is enough to decide: if the conditions hold, the test, the capture and the texture
    // all fall within it.
    rig.frame();
    EXPECT_EQ(rig.st->isCapture, c.captures);
    EXPECT_EQ(rig.st->isReady, c.captures) << "a started capture ends at the end of its frame";
    EXPECT_EQ(rig.markerShown(), !c.captures) << "red while the test fails, hidden once it holds";
    EXPECT_EQ(rig.st->guiTexture != nullptr, c.captures);
    // Once the conditions hold the marker is hidden, so its texture is checked just for the
    // failing rows.
    if (!c.captures) {
        EXPECT_EQ(rig.markerTexture(), rig.st->merah);
    }
}

INSTANTIATE_TEST_SUITE_P(Corners, CornerTest, ::testing::ValuesIn(kCornerCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(ColouringTest, NoCornerTestWhileThePageIsNotFound) {
    ColouringRig rig;  // corners inside
    // Corners in view are not enough; without the found flag there is neither a capture nor a red
    // marker, however many frames pass.
    rig.run(3);
    EXPECT_FALSE(rig.st->isCapture);
    EXPECT_FALSE(rig.markerShown());
    rig.trackable->isFound = true;
    rig.frame();
    EXPECT_TRUE(rig.st->isCapture);
}

// One probe after the capture component in the frame, to see the states inside a frame.
class Probe : public Component {
public:
    SwitchTexture* st = nullptr;
    UiGroup* ui = nullptr;
    bool isCapture = false, isReady = false, markerActive = false;
    // A value no group can have, so a probe that did not run is not mistaken for a hidden UI.
    float uiAlpha = -1;

protected:
    void onUpdate() override {
        isCapture = st->isCapture;
        isReady = st->isReady;
        // The plane is checked for null first, so the probe can run even when there is none.
        markerActive = st->markerPlane && st->markerPlane->activeSelf();
        uiAlpha = ui->alpha();
    }
};

// The tolerance applies to each channel separately and allows for small rounding in rendering. The
// search stops at the first match and otherwise visits the whole texture.
bool hasColour(const Texture& t, Color32 c, int tolerance = 2) {
    for (int y = 0; y < t.height(); ++y)
        for (int x = 0; x < t.width(); ++x) {
            const Color32 p = t.getPixel(x, y);
            if (std::abs(p.r - c.r) <= tolerance && std::abs(p.g - c.g) <= tolerance && std::abs(p.b - c.b) <= tolerance)
                return true;
        }
    return false;
}

TEST_F(ColouringTest, StatesFrameByFrame) {
    ColouringRig rig;
    Probe& probe = rig.render.engine.createObject("Probe").addComponent<Probe>();
    // The high order makes the probe run after the capture component, so it sees the state in
    // mid-frame, before the capture ends and the UI returns.
    probe.setExecutionOrder(100);
    probe.st = rig.st;
    probe.ui = rig.uiGroup;
    std::vector<SwitchTexture*> coloured;
    rig.st->onColored.subscribe([&](SwitchTexture& st) { coloured.push_back(&st); });

    enum Marker { None, Red, Green };
    // A row holds what is set before a frame, what the probe sees during it and what is left after
    // it. The capturing row shows why both are needed: the UI alpha is 0 inside the frame and 1
    // again at its end.
    struct Row {
        bool cornersIn;
        // inside the frame (after the component's per-frame step)
        bool capture, ready, markerDuring;
        float uiAlphaDuring;
        // after the frame
        float delay;
        Marker marker;
        bool shown, modelActive, flips;
        std::size_t events;
    };
    // dt 0.75: the confirmation adds up to exactly 3.0 in four frames.
    const Row rows[] = {
        {false, false, false, true, 1, 0, Red, false, false, true, 0},      // scanning, not wholly in view
        {true, true, false, false, 0, 0, None, false, false, true, 0},      // capturing until the end of the frame
        {true, true, true, true, 1, 0.75f, Green, false, false, true, 0},   // confirming
        {true, true, true, true, 1, 1.5f, Green, false, false, true, 0},
        {false, true, true, true, 1, 2.25f, Green, false, false, true, 0},  // corners no longer matter
        {true, true, true, true, 1, 3.0f, Green, false, false, true, 0},
        {true, true, true, false, 1, 3.0f, None, true, true, false, 1},     // shown
        {true, true, true, false, 1, 3.0f, None, true, true, false, 1},     // and stays
    };
    // 0.75 is exact in binary, so four steps give 3.0 without rounding. The frame that reaches 3.0
    // still shows the green marker; the model appears in the next one, and the delay then stays at
    // 3.0.
    rig.trackable->isFound = true;
    int frame = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE("frame " + std::to_string(++frame));
        // Moving the top-left to x = -5 breaks a single condition. One confirming row does this to
        // show that a capture already taken is not given up.
        rig.placeCorners(r.cornersIn ? Vec2{20, 100} : Vec2{-5, 100}, {230, 110}, {30, 10}, {220, 20});
        const Texture screen = rig.frame(0.75f);
        EXPECT_EQ(probe.isCapture, r.capture);
        EXPECT_EQ(probe.isReady, r.ready);
        EXPECT_EQ(probe.markerActive, r.markerDuring);
        EXPECT_FLOAT_EQ(probe.uiAlpha, r.uiAlphaDuring);
        EXPECT_FLOAT_EQ(rig.st->delay, r.delay);
        EXPECT_EQ(rig.markerShown(), r.marker != None);
        if (r.marker != None) {
            EXPECT_EQ(rig.markerTexture(), r.marker == Red ? rig.st->merah : rig.st->hijau);
        }
        EXPECT_EQ(rig.st->isShow, r.shown);
        EXPECT_EQ(rig.model->activeSelf(), r.modelActive);
        // The flips are on while scanning and confirming and go off together with the model's
        // appearance.
        EXPECT_EQ(rig.flipped(CameraDevice::kVertical), r.flips);
        EXPECT_EQ(rig.flipped(CameraDevice::kHorizontal), r.flips);
        EXPECT_EQ(coloured.size(), r.events);
        EXPECT_FLOAT_EQ(rig.uiGroup->alpha(), 1.0f) << "the UI is back after every frame";
        if (frame == 2) {
            // The frame that was read: neither the UI nor the marker plane is in it.
            EXPECT_FALSE(hasColour(screen, ColouringRig::kUiColour));
            EXPECT_FALSE(hasColour(screen, {255, 0, 0, 255}));
        }
    }
    // The model is shown for two frames, yet the event was raised once.
    ASSERT_EQ(coloured.size(), 1u);
    EXPECT_EQ(coloured.front(), rig.st);
}

TEST_F(ColouringTest, CaptureShowsThePageUprightWithoutUiOrMarker) {
    ColouringRig rig;
    rig.trackable->isFound = true;
    rig.frame();
    ASSERT_TRUE(rig.st->guiTexture);
    const Texture& t = *rig.st->guiTexture;
    ASSERT_EQ(t.width(), 512);
    // The texture is square although the screen is 256 by 128.
    ASSERT_EQ(t.height(), 512);
    EXPECT_EQ(t.format(), TextureFormat::RGB24);
    // The corners sit in the quarters of the background: the page's top-left in the top-left one.
    EXPECT_EQ(t.getPixel(8, 503), ColouringRig::kTopLeft);
    EXPECT_EQ(t.getPixel(503, 503), ColouringRig::kTopRight);
    EXPECT_EQ(t.getPixel(8, 8), ColouringRig::kBottomLeft);
    EXPECT_EQ(t.getPixel(503, 8), ColouringRig::kBottomRight);
    EXPECT_FALSE(hasColour(t, ColouringRig::kUiColour));
    EXPECT_FALSE(hasColour(t, {255, 0, 0, 255}));
    // The wall's material holds the captured texture itself, not a copy.
    EXPECT_EQ(rig.wall->sharedMaterial()->mainTexture(), rig.st->guiTexture);
}

TEST_F(ColouringTest, ResultIs512SquareWhateverTheRegion) {
    struct Case {
        const char* name;
        Vec2 tl, tr, dl, dr;
        int extendW, extendH;
    };
    // The region runs from the top-left corner to the right and bottom edges of the screen,
    // whatever the other corners are. For "tiny" that is 256 - 250 = 6 wide and 128 - (128 - 5) =
    // 5 high.
    const Case cases[] = {
        {"wholeScreen", {0.5f, 127.5f}, {255.5f, 127.5f}, {0.5f, 0.5f}, {255.5f, 0.5f}, 256, 128},
        {"tiny", {250, 5}, {255, 6}, {249, 1}, {255, 2}, 6, 5},
        {"narrowTall", {240, 120}, {250, 125}, {241, 3}, {252, 4}, 16, 120},
        {"wideLow", {2, 10}, {250, 12}, {3, 2}, {251, 1}, 254, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ColouringRig rig;
        rig.placeCorners(c.tl, c.tr, c.dl, c.dr);
        rig.trackable->isFound = true;
        rig.frame();
        ASSERT_TRUE(rig.st->guiTexture);
        EXPECT_EQ(rig.st->extendW, c.extendW);
        EXPECT_EQ(rig.st->extendH, c.extendH);
        EXPECT_EQ(rig.st->guiTexture->width(), 512);
        EXPECT_EQ(rig.st->guiTexture->height(), 512);
    }
}

TEST_F(ColouringTest, TopLeftAtFractionalPositionTruncates) {
    ColouringRig rig;
    LogCapture log;
    rig.placeCorners({100.7f, 128 - 50.2f}, {230, 110}, {30, 10}, {220, 20});
    rig.trackable->isFound = true;
    rig.frame();
    // The top-left becomes (100, 50). Rounding would make x 101 and the width 155.
    EXPECT_EQ(rig.st->extendW, 256 - 100);
    EXPECT_EQ(rig.st->extendH, 128 - 50);
    EXPECT_TRUE(log.contains(LogKind::Information, "H: 78, W:156"));
}

TEST_F(ColouringTest, SizeLogLineReadsHThenW) {
    ColouringRig rig(1080, 1920);
    LogCapture log;
    // Both coordinates of the top-left end in a half: 100.5 becomes 100, and 1920 - 1411.5 = 508.5
    // becomes 508. Truncation thus gives 980 and 1412, rounding up would give 979 and 1411.
    rig.placeCorners({100.5f, 1411.5f}, {1000, 1500}, {150, 100}, {1000, 200});
    rig.trackable->isFound = true;
    rig.frame();
    EXPECT_EQ(rig.st->extendW, 980);
    EXPECT_EQ(rig.st->extendH, 1412);
    bool found = false;
    for (const auto& line : log.lines())
        if (line.kind == LogKind::Information && line.message == "H: 1412, W:980") found = true;
    EXPECT_TRUE(found) << "exactly \"H: 1412, W:980\"";
}

TEST_F(ColouringTest, DontColorThisKeepsItsTextureThroughCaptureAndReset) {
    ColouringRig rig;
    const auto lawnTexture = rig.lawn->sharedMaterial()->mainTexture();
    rig.trackable->isFound = true;
    rig.frame();
    ASSERT_TRUE(rig.st->guiTexture);
    EXPECT_EQ(rig.wall->sharedMaterial()->mainTexture(), rig.st->guiTexture);
    // The lawn belongs to the same model as the wall but must keep its own texture, both when the
    // capture is applied and when the reset clears the others.
    EXPECT_EQ(rig.lawn->sharedMaterial()->mainTexture(), lawnTexture);
    rig.st->resetClick();
    EXPECT_EQ(rig.wall->sharedMaterial()->mainTexture(), nullptr);
    EXPECT_EQ(rig.lawn->sharedMaterial()->mainTexture(), lawnTexture);
}

TEST_F(ColouringTest, RenderersInactiveBeforeTheFirstFrameAreNeverColoured) {
    ColouringRig rig;
    MeshRenderer& window = rig.addPart(*rig.model, "Window", {0, 0, 255, 255}, 0);
    const auto own = window.sharedMaterial()->mainTexture();
    // The parts to colour are gathered at set-up, in the first frame. The window is inactive then
    // and is activated afterwards, so it is missing from the list for good.
    window.object().setActive(false);
    rig.frame();  // set-up
    window.object().setActive(true);
    rig.trackable->isFound = true;
    rig.frame();
    ASSERT_TRUE(rig.st->guiTexture);
    EXPECT_EQ(window.sharedMaterial()->mainTexture(), own);
    rig.st->resetColoring();
    EXPECT_EQ(window.sharedMaterial()->mainTexture(), own) << "not cleared either";
    // The list still has its two entries from set-up; activating the window added nothing.
    EXPECT_EQ(rig.st->coloredObjects.size(), 2u);
}

// Runs the rig from scanning to the shown result.
void runToShown(ColouringRig& rig) {
    // With steps of 1 s this takes five frames: one for the capture, three to bring the delay to
    // 3.0 and one to show the model. The limit of eight ends the loop if the result does not come.
    // The rig's corners must be in view.
    rig.trackable->isFound = true;
    for (int i = 0; i < 8 && !rig.st->isShow; ++i) rig.frame(1.0f);
    ASSERT_TRUE(rig.st->isShow);
}

TEST_F(ColouringTest, ResetWhileShownReturnsToScanning) {
    ColouringRig rig;
    runToShown(rig);
    const auto first = rig.st->guiTexture;
    ASSERT_FALSE(rig.flipped(CameraDevice::kVertical));
    rig.st->resetClick();
    // No frame runs between the click and these checks, so the reset has to do its work at once.
    EXPECT_FALSE(rig.model->activeSelf());
    EXPECT_EQ(rig.wall->sharedMaterial()->mainTexture(), nullptr);
    EXPECT_TRUE(rig.flipped(CameraDevice::kVertical));
    EXPECT_TRUE(rig.flipped(CameraDevice::kHorizontal));
    EXPECT_FALSE(rig.st->isCapture || rig.st->isReady || rig.st->isShow);
    EXPECT_FLOAT_EQ(rig.st->delay, 0);
    EXPECT_FALSE(rig.markerShown());
    // The marker is hidden but already carries the red texture, ready for the next time the page
    // is found.
    EXPECT_EQ(rig.markerTexture(), rig.st->merah);

    // Three cases follow in turn: a lost page shows no marker, a found page partly out of view
    // shows red, and one wholly in view is captured anew.
    rig.trackable->isFound = false;
    rig.frame();
    EXPECT_FALSE(rig.markerShown()) << "not while the page is lost";
    rig.trackable->isFound = true;
    rig.placeCorners({-5, 100}, {230, 110}, {30, 10}, {220, 20});
    rig.frame();
    EXPECT_TRUE(rig.markerShown()) << "red again, the page is found but not wholly in view";
    EXPECT_EQ(rig.markerTexture(), rig.st->merah);
    rig.placeCorners({20, 100}, {230, 110}, {30, 10}, {220, 20});
    rig.frame();
    ASSERT_TRUE(rig.st->guiTexture);
    EXPECT_NE(rig.st->guiTexture, first) << "a new texture for each capture";
}

TEST_F(ColouringTest, NoSecondCaptureUntilReset) {
    ColouringRig rig;
    runToShown(rig);
    const auto first = rig.st->guiTexture;
    // Losing the page, finding it again and moving it out of view and back would start a new
    // capture while scanning. While the model is shown none of it has an effect.
    rig.trackable->isFound = false;
    rig.frame();
    rig.trackable->isFound = true;
    rig.placeCorners({-5, 100}, {230, 110}, {30, 10}, {220, 20});
    rig.frame();
    EXPECT_FALSE(rig.markerShown());
    rig.placeCorners({20, 100}, {230, 110}, {30, 10}, {220, 20});
    rig.frame();
    EXPECT_EQ(rig.st->guiTexture, first);
    EXPECT_TRUE(rig.model->activeSelf());
}

TEST_F(ColouringTest, ResumeReappliesTheFlipsAndPauseDoesNothing) {
    ColouringRig rig;
    CameraDevice& device = CameraDevice::instance();
    Engine& engine = rig.render.engine;
    // Before set-up nothing is applied.
    engine.setPaused(true);
    engine.setPaused(false);
    EXPECT_FALSE(device.flipped(CameraDevice::kVertical));

    rig.frame();  // set-up: both on
    struct Step {
        const char* when;
        bool scanning;  // else shown
    };
    // Scanning has to come first, because runToShown leaves the rig in the shown state for the
    // second step.
    for (const Step s : {Step{"scanning", true}, Step{"shown", false}}) {
        SCOPED_TRACE(s.when);
        if (!s.scanning) runToShown(rig);
        const bool wanted = s.scanning;
        // The device is first set to the opposite of what the state calls for, so that applying
        // the flips again makes a visible difference.
        device.flip(CameraDevice::kVertical, !wanted);
        device.flip(CameraDevice::kHorizontal, !wanted);
        engine.setPaused(true);
        // Checked between the two calls, to show that the correction comes from resuming and not
        // from pausing.
        EXPECT_EQ(device.flipped(CameraDevice::kVertical), !wanted) << "a pause does nothing";
        engine.setPaused(false);
        EXPECT_EQ(device.flipped(CameraDevice::kVertical), wanted);
        EXPECT_EQ(device.flipped(CameraDevice::kHorizontal), wanted);
    }
}

// The log line holds the extents worked out from the top-left corner: with x = 300 on a width of
// 256 the width is -44, and with x = 256 it is 0.
struct EmptyRegionCase {
    const char* name;
    float topLeftX;
    const char* logLine;
};

void PrintTo(const EmptyRegionCase& c, std::ostream* os) { *os << c.name; }

class EmptyRegionTest : public ColouringTest, public ::testing::WithParamInterface<EmptyRegionCase> {};

// A mirrored page can pass the corner test with its top-left corner at or beyond the right
// edge: the region is empty, so the capture is skipped. The UI stays visible and the page is
// not tried again until it has left the capture condition (or been lost).
TEST_P(EmptyRegionTest, SkipsTheCaptureOnceUntilThePageLeavesTheCondition) {
    ColouringRig rig;
    LogCapture log;
    // This pose meets the ten conditions because the top-left corner is not tested against the
    // right edge. The height is sound, 128 - 28 = 100, so the width alone makes the region empty.
    const auto emptyPose = [&] { rig.placeCorners({GetParam().topLeftX, 100}, {30, 110}, {230, 10}, {20, 20}); };
    emptyPose();
    rig.trackable->isFound = true;
    // The one attempt takes place here. The frames below must not try again, as a new attempt
    // would hide the UI each time and make it flicker.
    rig.frame();
    for (int i = 0; i < 3; ++i) {
        const Texture screen = rig.frame();
        EXPECT_TRUE(hasColour(screen, ColouringRig::kUiColour)) << "frame " << i << ": no new attempt hides the UI";
        EXPECT_TRUE(rig.markerShown()) << "the red frame says the page is not taken";
    }
    EXPECT_FLOAT_EQ(rig.uiGroup->alpha(), 1.0f);
    EXPECT_FALSE(rig.st->isCapture);
    EXPECT_FALSE(rig.st->isReady);
    EXPECT_EQ(rig.st->guiTexture, nullptr);
    EXPECT_EQ(rig.wall->sharedMaterial()->mainTexture(), nullptr);
    // The size is logged once per attempt, so counting this line counts the attempts.
    EXPECT_EQ(log.count(LogKind::Information, GetParam().logLine), 1u) << "one attempt while the pose lasts";
    EXPECT_EQ(log.count(LogKind::Warning, "capture skipped"), 1u) << "reported once while it lasts";
    EXPECT_EQ(log.count(LogKind::Error), 0u);

    // Failing the conditions for a single frame is enough to allow another attempt.
    rig.placeCorners({20, 100}, {300, 110}, {30, 10}, {220, 20});  // top-right off the screen
    rig.frame();
    emptyPose();
    rig.frame();
    EXPECT_EQ(log.count(LogKind::Information, GetParam().logLine), 2u) << "tried again after leaving the condition";

    rig.trackable->isFound = false;
    rig.frame();
    rig.trackable->isFound = true;
    rig.frame();
    EXPECT_EQ(log.count(LogKind::Information, GetParam().logLine), 3u) << "tried again after the page was lost";
    // Three attempts were made, but no capture succeeded in between, so the warning is not
    // repeated.
    EXPECT_EQ(log.count(LogKind::Warning, "capture skipped"), 1u);

    rig.placeCorners({20, 100}, {230, 110}, {30, 10}, {220, 20});
    rig.frame();
    EXPECT_TRUE(rig.st->isReady) << "a sound pose is captured as usual";
}

TEST_F(ColouringTest, AResetAfterASkippedCaptureTriesTheSamePoseAgain) {
    ColouringRig rig;
    LogCapture log;
    rig.placeCorners({256, 100}, {30, 110}, {230, 10}, {20, 20});
    rig.trackable->isFound = true;
    rig.frame();
    // The second frame in the same pose makes no attempt; the one after the reset does, which
    // gives two log lines in total.
    rig.frame();
    rig.st->resetClick();
    rig.frame();
    EXPECT_EQ(log.count(LogKind::Information, "H: 100, W:0"), 2u);
}

INSTANTIATE_TEST_SUITE_P(Corners, EmptyRegionTest,
                         ::testing::Values(EmptyRegionCase{"onRightEdge", 256, "H: 100, W:0"},
                                           EmptyRegionCase{"beyondRightEdge", 300, "H: 100, W:-44"}),
                         [](const auto& param) { return std::string(param.param.name); });

// Deactivates the page in the frame in which its capture starts, after the capture's step.
class Interrupter : public Component {
public:
    SwitchTexture* st = nullptr;
    // Limits the interruption to one capture, so the page can be captured undisturbed once it is
    // active again.
    bool done = false;

protected:
    void onUpdate() override {
        // This combination exists just inside a capture's frame, after the component's step and
        // before the frame ends.
        if (!done && st->isCapture && !st->isReady) {
            done = true;
            st->object().setActive(false);
        }
    }
};

TEST_F(ColouringTest, DeactivatingThePageDuringACaptureGivesTheUiBack) {
    ColouringRig rig;
    auto& interrupter = rig.render.engine.createObject("Interrupter").addComponent<Interrupter>();
    // It has to run after the capture component; earlier in the frame the capture would not have
    // started yet.
    interrupter.setExecutionOrder(100);
    interrupter.st = rig.st;
    rig.trackable->isFound = true;
    rig.frame();
    ASSERT_TRUE(interrupter.done);
    // The UI was hidden when the page went inactive, and the capture's normal end did not come.
    // The deactivation itself must therefore restore the alpha and clear the states.
    EXPECT_FLOAT_EQ(rig.uiGroup->alpha(), 1.0f);
    EXPECT_FALSE(rig.st->isCapture);
    EXPECT_FALSE(rig.st->isReady);
    EXPECT_EQ(rig.st->guiTexture, nullptr);
    rig.page->setActive(true);
    rig.frame();
    EXPECT_TRUE(rig.st->isReady) << "scanning again, so the page is captured";
}

TEST_F(ColouringTest, DisablingOnlyTheComponentLetsTheCaptureFinish) {
    ColouringRig rig;
    rig.trackable->isFound = true;
    struct Disabler : Component {
        SwitchTexture* st = nullptr;
        void onUpdate() override {
            // Unlike the test above, the object stays active and just the component is switched
            // off, so the capture still reaches its end and restores the UI.
            if (st->isCapture && !st->isReady) st->setEnabled(false);
        }
    };
    auto& disabler = rig.render.engine.createObject("Disabler").addComponent<Disabler>();
    disabler.setExecutionOrder(100);
    disabler.st = rig.st;
    rig.frame();
    EXPECT_TRUE(rig.st->isReady);
    EXPECT_FLOAT_EQ(rig.uiGroup->alpha(), 1.0f);
}

TEST_F(ColouringTest, ColouredEventCallsSubscribersInOrderAndUnsubscribed) {
    ColouringRig rig;
    std::string order;
    rig.st->onColored.subscribe([&](SwitchTexture&) { order += "a"; });
    const EventToken b = rig.st->onColored.subscribe([&](SwitchTexture&) { order += "b"; });
    rig.st->onColored.subscribe([&](SwitchTexture& st) {
        order += "c";
        // A subscriber may rely on the texture and the ready state being in place when it is
        // called.
        EXPECT_TRUE(st.isReady);
        EXPECT_TRUE(st.guiTexture);
    });
    // Removing the middle one must leave the order of the other two unchanged, hence "ac".
    EXPECT_TRUE(rig.st->onColored.unsubscribe(b));
    runToShown(rig);
    EXPECT_EQ(order, "ac");
}

TEST_F(ColouringTest, ImageTargetWithoutTrackableBehaviourIsReportedAndNothingBreaks) {
    // The scene is built without the rig, because the rig's page comes with a trackable and this
    // one must lack it.
    HeadlessRender render(64, 64);
    render.addCamera();
    SceneObject& page = render.engine.createObject("Loose page");
    page.addComponent<MeshFilter>(ColouringScene::pagePlane(1, 1));
    SceneObject& model = page.createChild("Model");
    SwitchTexture& st = page.addComponent<SwitchTexture>();
    st.imageTarget = page.handle();
    st.coloredObject = model.handle();
    LogCapture log;
    render.engine.runFrame(0.1f);
    // A second frame shows that the component, left without its set-up, goes on updating without
    // failing.
    render.engine.runFrame(0.1f);
    EXPECT_FALSE(st.isInit);
    EXPECT_TRUE(log.contains(LogKind::Exception, "'Loose page' has no ImageTrackableBehaviour"));
}

// An even grey camera picture with sensor noise of its own in every read.
class NoisyGreySource : public platform::FrameSource {
public:
    explicit NoisyGreySource(cv::Size size) : size_(size) {}
    bool read(platform::Frame& out) override {
        // The noise is signed, so that it can darken as well as brighten. A deviation of 12 around
        // 128 stays far from 0 and 255, so clipping does not distort it.
        cv::Mat noise(size_, CV_16SC3);
        // The generator carries on from read to read, so successive frames have independent noise,
        // which averaging needs to have any effect. Its fixed seed keeps runs repeatable.
        rng_.fill(noise, cv::RNG::NORMAL, 0, 12);
        cv::add(cv::Mat(size_, CV_8UC3, cv::Scalar(128, 128, 128)), noise, out.bgr, cv::noArray(), CV_8UC3);
        out.index = index_++;
        return true;
    }
    [[nodiscard]] cv::Size size() const override { return size_; }
    // The rig's own camera, so the corners stay where the test puts them.
    [[nodiscard]] std::optional<platform::CameraIntrinsics> intrinsics() const override {
        const double w = size_.width, h = size_.height;
        return platform::CameraIntrinsics{w / 2, h / 2, w / 2 - 0.5, h / 2 - 0.5, size_.width, size_.height};
    }
    [[nodiscard]] std::string describe() const override { return "noisy grey"; }

private:
    cv::Size size_;
    cv::RNG rng_{11};
    std::int64_t index_ = 0;
};

// The live texture is a mean of still frames: written once the mean is full, with less noise
// than the capture's one frame; a move starts the mean again, and nothing is written until it
// is full again.
TEST_F(ColouringTest, TheLiveTextureIsAMeanOfStillFramesAndStartsAgainWhenThePageMoves) {
    ColouringRig rig;
    // The scanning flips (both on) undone by the source's own mirror, at once: the screen
    // shows the picture as the rig's camera would.
    Settings s = Settings::global();
    s.set("camera.rear.mirror", std::string("both"));
    s.set("camera.flipTransitionSeconds", 0.0);
    Settings::setGlobal(s);
    CameraDevice& device = CameraDevice::instance();
    device.setSourceForType(0, std::make_unique<NoisyGreySource>(cv::Size(rig.W, rig.H)));
    device.setCameraType(0);
    ASSERT_TRUE(device.start());
    auto& q = rig.st->quality;
    q.filter = CaptureQuality::Filter::Camera;
    q.liveTexture = true;
    // A low count keeps the test short: three still frames must write nothing and the fourth must
    // write the mean.
    q.liveFrames = 4;
    q.liveIntervalSeconds = 0.05;  // due every frame: the mean decides
    auto step = [&] { rig.run(1); };  // the tracking driver reads a picture in each frame
    auto noise = [&] {
        const Texture& t = *rig.st->guiTexture;
        cv::Scalar mean, dev;
        // The picture is an even grey, so the spread of the texture's first channel is the noise
        // alone.
        cv::meanStdDev(cv::Mat(t.height(), t.width(), CV_8UC3, const_cast<std::uint8_t*>(t.pixels().data())), mean, dev);
        return dev[0];
    };

    step();  // the scanning flips take effect from the next picture
    rig.trackable->isFound = true;
    step();
    ASSERT_TRUE(rig.st->isReady);
    // Measured on the capture, which comes from one frame, as the yardstick for the mean.
    const double oneFrame = noise();
    // The version changes when the live texture is written, so an equal version means that no
    // write took place.
    const auto captured = rig.st->guiTexture->version();
    step();  // the first frame after the capture has no motion to judge by
    for (int i = 0; i < 3; ++i) {
        step();
        EXPECT_EQ(rig.st->guiTexture->version(), captured) << "a mean of " << i + 1 << " frames is not written";
    }
    step();
    EXPECT_GT(rig.st->guiTexture->version(), captured) << "four still frames";
    // Averaging four independent frames halves the noise, since its deviation falls with the
    // square root of the count. The limit of 0.75 leaves room above the expected 0.5.
    EXPECT_LT(noise(), 0.75 * oneFrame);

    rig.placeCorners({30, 100}, {240, 110}, {40, 10}, {230, 20});  // 10 px to the right
    // The frame with the movement does not count towards the new mean, so again three frames write
    // nothing and the fourth does.
    step();
    const auto moved = rig.st->guiTexture->version();
    for (int i = 0; i < 3; ++i) {
        step();
        EXPECT_EQ(rig.st->guiTexture->version(), moved) << "the mean started again, " << i + 1 << " frames";
    }
    step();
    EXPECT_GT(rig.st->guiTexture->version(), moved);
}

}  // namespace
}  // namespace pagepop::test

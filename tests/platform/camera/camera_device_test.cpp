/*
 * Drives the one shared CameraDevice through its public calls and checks what reaches the device's
 * frame, the engine Camera and the rendered screen. A test names a source, directly or through the
 * settings, calls start(), and then each successful update() takes one picture and puts it on the
 * camera passed in. Expected pictures come from a second generator with the same options or from
 * OpenCV flips and resizes, so the device is not compared with itself. Flips, zoom and settings
 * live in shared state, which the ArGlueTest fixture resets around each test; tests that go
 * through several rounds reset it themselves.
 */
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "ArGlueSupport.hpp"
#include "engine/core/Engine.hpp"
#include "engine/render/Camera.hpp"
#include "engine/render/Screen.hpp"
#include "platform/camera/PictureTexture.hpp"
#include "content/SequenceGenerator.hpp"
#include "support/HeadlessRender.hpp"

#include <algorithm>
#include <cmath>
#include <thread>

namespace {

using namespace pagepop;
using namespace pagepop::platform;
using namespace pagepop::platform::glue;
using namespace pagepop::engine;

// The options fix the pictures completely: a device source and a separate SequenceGenerator built
// from the same seed must render equal frames, and the exact comparisons below rely on that.
SequenceOptions tinySequence(std::uint64_t seed, int frames = 6) {
    SequenceOptions o = smallSequence(Scenario::Smooth, seed, frames);
    o.size = {320, 180};
    o.pixelsPerMetre = 1000;
    return o;
}

// Size and type go first because cv::norm throws when they differ. NORM_INF is the largest
// difference in any channel, so 0 means equal everywhere.
bool samePicture(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// Pixels of the rendered frame (RGB, row 0 at the bottom) that differ from `expectedBgr`
// (row 0 at the top) by more than `tolerance` in any channel.
int differingPixels(const Texture& frame, const cv::Mat& expectedBgr, int tolerance = 2) {
    // One more than the number of pixels is a result no real comparison can give, so a wrong size
    // fails a check against 0 and can be told from a picture that differs everywhere.
    if (frame.width() != expectedBgr.cols || frame.height() != expectedBgr.rows) return frame.width() * frame.height() + 1;
    int bad = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            // With 180 rows, y 0 of the expected picture is read from row 179 of the frame.
            const Color32 c = frame.getPixel(x, frame.height() - 1 - y);
            const cv::Vec3b e = expectedBgr.at<cv::Vec3b>(y, x);
            // OpenCV keeps blue first, so e[2] is the red channel. The joined condition adds at
            // most 1 per pixel, however many channels are off.
            bad += std::abs(c.r - e[2]) > tolerance || std::abs(c.g - e[1]) > tolerance || std::abs(c.b - e[0]) > tolerance;
        }
    return bad;
}

using CameraDeviceTest = ArGlueTest;

// The two cameras get different seeds, so a picture from the wrong one cannot pass as the right
// one.
TEST_F(CameraDeviceTest, OnePicturePerUpdateFromTheConfiguredTypeAcrossSwitches) {
    CameraDevice& device = CameraDevice::instance();
    giveRear(tinySequence(1));
    device.setSourceForType(1, std::make_unique<GeneratedSequenceSource>(tinySequence(2)));
    const SequenceGenerator rear(tinySequence(1)), front(tinySequence(2));
    cv::Mat expected;

    EXPECT_FALSE(device.update(nullptr)) << "nothing before start";
    ASSERT_TRUE(device.start());
    EXPECT_TRUE(device.running());
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(device.update(nullptr));
        (void)rear.render(i, expected);
        EXPECT_TRUE(samePicture(device.frame().bgr, expected)) << "rear picture " << i;
        EXPECT_EQ(device.frame().index, i);
        EXPECT_DOUBLE_EQ(device.frame().timestamp, rear.truth(i).timestamp);
    }
    EXPECT_EQ(device.pictureCount(), 2u);

    // The switch the app does: type, stop, start.
    device.setCameraType(1);
    device.stop();
    EXPECT_FALSE(device.running());
    // stop() also drops the last picture, unlike a source that runs out while the device keeps
    // running.
    EXPECT_FALSE(device.hasPicture());
    EXPECT_FALSE(device.update(nullptr));
    ASSERT_TRUE(device.start());
    ASSERT_TRUE(device.update(nullptr));
    (void)front.render(0, expected);
    EXPECT_TRUE(samePicture(device.frame().bgr, expected)) << "front picture";

    // Back to the rear camera. Its source has given pictures 0 and 1, and the front camera used
    // its own source meanwhile, so the next rear picture is number 2.
    device.setCameraType(0);
    device.stop();
    ASSERT_TRUE(device.start());
    ASSERT_TRUE(device.update(nullptr));
    (void)rear.render(2, expected);
    EXPECT_TRUE(samePicture(device.frame().bgr, expected)) << "a given source goes on where it was";
    // The count covers successful starts of either type: rear, front, rear.
    EXPECT_EQ(device.startCount(), 3u);

    // start() while running reopens: still the rear camera, nothing lost.
    ASSERT_TRUE(device.start());
    EXPECT_EQ(device.startCount(), 4u);
    ASSERT_TRUE(device.update(nullptr));
    // Pictures 0 and 1 came before the switch and 2 after it, so a reopen that neither rewinds nor
    // skips gives 3.
    EXPECT_EQ(device.frame().index, 3);
}

TEST_F(CameraDeviceTest, SourcesAndIntrinsicsComeFromTheSettingsPerType) {
    // Two picture folders, one per camera type, each of solid pictures of its own colours.
    const auto rearDir = data_.path() / "rear", frontDir = data_.path() / "front";
    std::filesystem::create_directories(rearDir);
    std::filesystem::create_directories(frontDir);
    // The colours are in OpenCV's B, G, R order. PNG is lossless, so they can be compared exactly
    // after the round trip through the files.
    const std::vector<cv::Scalar> rearColours{{10, 20, 30}, {40, 50, 60}}, frontColours{{200, 100, 0}};
    for (size_t i = 0; i < rearColours.size(); ++i)
        cv::imwrite((rearDir / ("p" + std::to_string(i) + ".png")).string(), cv::Mat(90, 160, CV_8UC3, rearColours[i]));
    cv::imwrite((frontDir / "p0.png").string(), cv::Mat(60, 80, CV_8UC3, frontColours[0]));
    Settings settings = Settings::global();
    settings.set("camera.rear.source", "images:" + rearDir.string());
    // Given as fx, fy, cx, cy, with cx and cy counted from the centre of the first pixel. The
    // engine counts from the picture's corner, half a pixel further out, hence 79.5 becomes 80 and
    // 44.5 becomes 45 below.
    settings.set("camera.rear.intrinsics", std::string("150,151,79.5,44.5"));
    settings.set("camera.front.source", "images:" + frontDir.string());
    settings.set("camera.front.hfov", 90.0);
    Settings::setGlobal(settings);

    Engine engine;
    Camera& camera = engine.createObject("AR Camera").addComponent<Camera>();
    CameraDevice& device = CameraDevice::instance();
    EXPECT_TRUE(device.sourceConfigured());
    LogLines log;
    ASSERT_TRUE(device.start());
    // Pictures must come in the order of their file names, p0 before p1.
    for (const cv::Scalar& c : rearColours) {
        ASSERT_TRUE(device.update(&camera));
        EXPECT_EQ(device.frame().bgr.at<cv::Vec3b>(0, 0), cv::Vec3b(uchar(c[0]), uchar(c[1]), uchar(c[2])));
    }
    ASSERT_TRUE(camera.intrinsics());
    EXPECT_FLOAT_EQ(camera.intrinsics()->fx, 150);
    EXPECT_FLOAT_EQ(camera.intrinsics()->fy, 151);
    EXPECT_FLOAT_EQ(camera.intrinsics()->cx, 80) << "the engine counts from the picture's corner";
    EXPECT_FLOAT_EQ(camera.intrinsics()->cy, 45);
    EXPECT_EQ(Screen::width(), 160);
    EXPECT_EQ(Screen::height(), 90);

    // The folder is used up: the last picture stays on the camera.
    EXPECT_FALSE(device.update(&camera));
    // Running out is not a stop: update() returns false, yet the picture and the camera's
    // background stay.
    EXPECT_TRUE(device.hasPicture());
    EXPECT_EQ(camera.background(), device.background());
    EXPECT_TRUE(log.contains(LogKind::Information, "no more pictures"));

    // There is no stop() here: start() on a running device has to reopen with the newly chosen
    // type.
    device.setCameraType(1);
    ASSERT_TRUE(device.start());
    ASSERT_TRUE(device.update(&camera));
    EXPECT_EQ(device.frame().bgr.at<cv::Vec3b>(0, 0), cv::Vec3b(200, 100, 0));
    // The focal length is half the width over the tangent of half the angle: 40 / tan(45 degrees)
    // = 40.
    EXPECT_FLOAT_EQ(camera.intrinsics()->fx, 40) << "80 px wide at 90 degrees";
    EXPECT_EQ(Screen::width(), 80);
    EXPECT_EQ(log.count(LogKind::Error), 0);
}

TEST_F(CameraDeviceTest, RefusesWhatItCannotDo) {
    Settings settings = Settings::global();
    settings.set("camera.rear.source", std::string("video:") + (data_.path() / "missing.mp4").string());
    Settings::setGlobal(settings);
    CameraDevice& device = CameraDevice::instance();
    LogLines log;
    EXPECT_FALSE(device.start());
    EXPECT_FALSE(device.running());
    EXPECT_TRUE(log.contains(LogKind::Error, "rear camera did not start"));

    // The types are 0 and 1. A refused type leaves the current one in place instead of being
    // clamped to the nearest.
    device.setCameraType(2);
    EXPECT_EQ(device.cameraType(), 0);
    device.flip(2, true);
    EXPECT_FALSE(device.flipped(0));
    EXPECT_FALSE(device.flipped(1));
    EXPECT_FALSE(device.flipped(2));
    // One error each for the failed start, the unknown type and the unknown flip direction; a
    // further call that logs an error in this test changes the count.
    EXPECT_EQ(log.count(LogKind::Error), 3);
}

TEST_F(CameraDeviceTest, CallsFromAnotherThreadAreRefused) {
    Engine engine;
    CameraDevice& device = CameraDevice::instance();
    giveRear(tinySequence(8, 2));
    LogLines log;
    // The join makes the calls finish before the checks below read the device and the log, so
    // neither is touched by two threads at once.
    std::thread([&] {
        device.flip(0, true);
        device.setZoom(2);
        EXPECT_FALSE(device.start());
    }).join();
    EXPECT_FALSE(device.flipped(0));
    EXPECT_EQ(device.zoom(), 1);
    EXPECT_FALSE(device.running());
    EXPECT_TRUE(log.contains(LogKind::Error, "CameraDevice::flip"));
    EXPECT_TRUE(log.contains(LogKind::Error, "CameraDevice::start"));
}

// Changing one direction must leave the other alone. Setting goes through the named constants and
// reading through 0 and 1, which also pins horizontal to 0 and vertical to 1.
TEST_F(CameraDeviceTest, FlipsAreKeptPerDirection) {
    CameraDevice& device = CameraDevice::instance();
    device.flip(CameraDevice::kVertical, true);
    EXPECT_TRUE(device.flipped(1));
    EXPECT_FALSE(device.flipped(0));
    device.flip(CameraDevice::kHorizontal, true);
    device.flip(CameraDevice::kVertical, false);
    EXPECT_TRUE(device.flipped(0));
    EXPECT_FALSE(device.flipped(1));
}

struct ZoomCase {
    // Left empty, camera.maxZoom is not set at all, so the device's default applies.
    std::optional<double> maxSetting;
    int max;
    int asked, got;
};

// GoogleTest finds this by the argument's type and uses it to describe the case when a test fails;
// without it the struct would be printed as raw bytes.
void PrintTo(const ZoomCase& c, std::ostream* os) {
    *os << "max " << (c.maxSetting ? std::to_string(*c.maxSetting) : "unset") << " asked " << c.asked;
}

class CameraZoomRange : public ArGlueTest, public ::testing::WithParamInterface<ZoomCase> {};

TEST_P(CameraZoomRange, WholeStepsFromOneToTheMaximumSetting) {
    const ZoomCase& c = GetParam();
    if (c.maxSetting) {
        // Copying the global settings and changing the copy keeps what the fixture put there;
        // starting from an empty Settings would lose it.
        Settings settings = Settings::global();
        settings.set("camera.maxZoom", *c.maxSetting);
        Settings::setGlobal(settings);
    }
    CameraDevice& device = CameraDevice::instance();
    EXPECT_EQ(device.maxZoom(), c.max);
    EXPECT_EQ(device.zoom(), 1);
    device.setZoom(c.asked);
    EXPECT_EQ(device.zoom(), c.got);
}

// Without the setting the maximum is 4, so 9 becomes 4, and 0 and -5 become 1. A fractional
// maximum is cut down, 2.7 to 2, and a maximum of 0 still leaves zoom 1.
INSTANTIATE_TEST_SUITE_P(Cases, CameraZoomRange,
                         ::testing::Values(ZoomCase{std::nullopt, 4, 3, 3}, ZoomCase{std::nullopt, 4, 9, 4},
                                           ZoomCase{std::nullopt, 4, 0, 1}, ZoomCase{std::nullopt, 4, -5, 1},
                                           ZoomCase{3.0, 3, 5, 3}, ZoomCase{2.7, 2, 2, 2}, ZoomCase{0.0, 1, 2, 1}));

// The flips are set first so that an update() that passed them on without a picture would show up
// in the mirror checks.
TEST_F(CameraDeviceTest, ANeverStartedDeviceLeavesTheCameraAlone) {
    Engine engine;
    Camera& camera = engine.createObject("AR Camera").addComponent<Camera>();
    CameraDevice& device = CameraDevice::instance();
    device.flip(0, true);
    device.flip(1, true);
    EXPECT_FALSE(device.update(&camera));
    EXPECT_FALSE(camera.mirrorHorizontal());
    EXPECT_FALSE(camera.mirrorVertical());
    EXPECT_FALSE(camera.intrinsics());
    EXPECT_EQ(camera.background(), nullptr);
}

TEST_F(CameraDeviceTest, StoppingClearsTheBackgroundAndKeepsTheFlips) {
    Engine engine;
    Camera& camera = engine.createObject("AR Camera").addComponent<Camera>();
    CameraDevice& device = CameraDevice::instance();
    giveRear(tinySequence(4));
    device.flip(0, true);
    ASSERT_TRUE(device.start());
    ASSERT_TRUE(device.update(&camera));
    ASSERT_NE(camera.background(), nullptr);
    EXPECT_TRUE(camera.mirrorHorizontal());
    EXPECT_TRUE(camera.backgroundMirrorHorizontal());
    EXPECT_FALSE(camera.mirrorVertical());
    device.stop();
    // The background is read only after this update, so the test leaves open whether stop() or the
    // next update() clears it. An owner that stops the device should therefore go on calling
    // update().
    EXPECT_FALSE(device.update(&camera));
    EXPECT_EQ(camera.background(), nullptr);
    EXPECT_TRUE(camera.mirrorHorizontal());
}

// A direction is shown mirrored when exactly one of the flip and the camera's own mirror is on.
// With own "horizontal" and only the vertical flip asked, both directions show mirrored; with
// "both" and both flips, neither does.
struct FlipCase {
    bool flipH, flipV;
    const char* ownMirror;  // camera.rear.mirror
    bool shownH, shownV;
};

void PrintTo(const FlipCase& c, std::ostream* os) {
    *os << "flips " << c.flipH << c.flipV << " own " << c.ownMirror;
}

class CameraFlipPicture : public ArGlueTest, public ::testing::WithParamInterface<FlipCase> {};

// What the renderer draws is the camera picture turned as the flips say, pixel for pixel.
TEST_P(CameraFlipPicture, TheRenderedScreenIsThePictureMirroredPerTheFlips) {
    const FlipCase& c = GetParam();
    Settings settings = Settings::global();
    settings.set("camera.rear.mirror", std::string(c.ownMirror));
    Settings::setGlobal(settings);
    test::HeadlessRender r(64, 48);
    Camera& camera = r.addCamera();
    CameraDevice& device = CameraDevice::instance();
    giveRear(tinySequence(5));
    // The flips are set before the first picture, so they apply at once and a single frame shows
    // the final state.
    device.flip(CameraDevice::kHorizontal, c.flipH);
    device.flip(CameraDevice::kVertical, c.flipV);
    ASSERT_TRUE(device.start());
    ASSERT_TRUE(device.update(&camera));
    EXPECT_EQ(device.shownMirrored(0), c.shownH);
    EXPECT_EQ(device.shownMirrored(1), c.shownV);
    EXPECT_EQ(device.flipped(0), c.flipH) << "the flip reads back as asked, not as shown";

    // The frame runs after update(), which has put the picture and the mirrors on the camera by
    // then.
    r.engine.runFrame(1.0f / 30);
    const Texture frame = r.renderer.readFrame();
    ASSERT_EQ(frame.width(), 320) << "the screen takes the picture's size";
    ASSERT_EQ(frame.height(), 180);
    cv::Mat expected;
    // cv::flip takes 1 for left to right, 0 for upside down and -1 for both. It has no code for
    // leaving the picture alone, so that case goes round the call below.
    const int code = c.shownH && c.shownV ? -1 : c.shownH ? 1 : 0;
    if (c.shownH || c.shownV) cv::flip(device.frame().bgr, expected, code);
    else expected = device.frame().bgr;
    EXPECT_EQ(differingPixels(frame, expected), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, CameraFlipPicture,
                         ::testing::Values(FlipCase{false, false, "none", false, false}, FlipCase{true, false, "none", true, false},
                                           FlipCase{false, true, "none", false, true}, FlipCase{true, true, "none", true, true},
                                           FlipCase{true, true, "both", false, false},
                                           FlipCase{false, true, "horizontal", true, true}));

// What the screen shows of the picture: the view turn after the mirrors.
Projection::ViewTurn shownMap(const Camera& c) {
    // The right-hand factor acts first. Looking at the product hides how a state is split between
    // turn and mirrors: both mirrors with no turn equal a half turn with no mirrors, so handing
    // over from one to the other is no jump.
    return c.viewTurn() * Projection::ViewTurn::scaling(c.mirrorHorizontal() ? -1.0f : 1.0f, c.mirrorVertical() ? -1.0f : 1.0f);
}

// The largest difference between matching entries, 0 for equal maps.
float gap(const Projection::ViewTurn& a, const Projection::ViewTurn& b) {
    return std::max({std::abs(a.xx - b.xx), std::abs(a.xy - b.xy), std::abs(a.yx - b.yx), std::abs(a.yy - b.yy)});
}

// The picture of w x h, turned by `t` about the screen's centre, lies over every corner of
// the w x h screen.
bool coversTheScreen(const Projection::ViewTurn& t, float w, float h) {
    // Takes screen corners back through the inverse of the turn and asks whether they land inside
    // the picture. Two corners are enough, as the other two are their negatives and the map is
    // linear. For 320 x 180 a plain quarter turn takes (160, 90) back to (90, -160), outside the
    // half height of 90; scaled by 320/180 it lands at about (51, -90), just inside. The
    // determinant must not be 0, so a fold seen edge-on cannot be tested here.
    const float det = t.xx * t.yy - t.xy * t.yx;
    for (const Vec2 d : {Vec2{w / 2, h / 2}, Vec2{-w / 2, h / 2}}) {
        const Vec2 p{(t.yy * d.x - t.xy * d.y) / det, (-t.yx * d.x + t.xx * d.y) / det};
        if (std::abs(p.x) > w / 2 + 0.01f || std::abs(p.y) > h / 2 + 0.01f) return false;
    }
    return true;
}

// A device showing pictures through a camera, one engine frame of `dt` per picture.
struct TurningView {
    // The first step belongs to the construction: with a picture already showing, a later flip
    // starts a transition instead of applying at once. EXPECT is used because ASSERT returns from
    // the function, which a constructor does not allow.
    explicit TurningView(float dt = 0.05f) : dt(dt), camera(engine.createObject("AR Camera").addComponent<Camera>()) {
        CameraDevice& device = CameraDevice::instance();
        device.setSourceForType(0, std::make_unique<GeneratedSequenceSource>(tinySequence(3, 60)));
        EXPECT_TRUE(device.start());
        step();
    }
    // update() is given no time step, so the length of a transition is counted in these engine
    // frames of dt seconds.
    void step() {
        engine.runFrame(dt);
        (void)CameraDevice::instance().update(&camera);
    }
    float dt;
    Engine engine;
    // Refers to a component that lives in the engine, so engine has to stay declared above it:
    // members are initialised in order of declaration.
    Camera& camera;
};

TEST_F(CameraDeviceTest, BothFlipsChangedWhilePicturesShowAreAHalfTurnEasedOverTheTransition) {
    TurningView v;
    CameraDevice& device = CameraDevice::instance();
    EXPECT_TRUE(v.camera.viewTurn().isIdentity());
    const Projection::ViewTurn before = shownMap(v.camera);
    // Both flips come before the next step, so they are taken as one half turn and not as two
    // folds.
    device.flip(CameraDevice::kHorizontal, true);
    device.flip(CameraDevice::kVertical, true);
    EXPECT_TRUE(device.shownMirrored(0)) << "reads back as where the view turns to";

    float lastAngle = 0;
    Projection::ViewTurn last = before;
    int frames = 0;
    do {
        v.step();
        ++frames;
        const Projection::ViewTurn now = shownMap(v.camera);
        // No jump: neither in the turn nor in the scale that keeps the screen covered.
        const float scaleNow = std::sqrt(now.xx * now.yy - now.xy * now.yx);
        const float scaleLast = std::sqrt(last.xx * last.yy - last.xy * last.yx);
        // The determinant is the square of the scale, so dividing by its root leaves the pure
        // rotation, and angle and scale can each have a bound of their own.
        const auto unscaled = [](const Projection::ViewTurn& t, float k) {
            return Projection::ViewTurn{t.xx / k, t.xy / k, t.yx / k, t.yy / k};
        };
        // A half turn over 8 frames averages about 0.39 rad a frame; the bound leaves room for the
        // faster frames of an eased turn.
        EXPECT_LT(gap(unscaled(now, scaleNow), unscaled(last, scaleLast)), 0.7f) << "frame " << frames << ": no jump";
        EXPECT_LT(std::abs(scaleNow - scaleLast), 0.6f) << "frame " << frames;
        // A rotation all the way, scaled up alike in both directions: no squeeze or mirror.
        EXPECT_NEAR(now.xx, now.yy, 1e-5f);
        EXPECT_NEAR(now.xy, -now.yx, 1e-5f);
        // The scale never drops below 1, as a smaller picture would bare the screen's edges.
        EXPECT_GE(now.xx * now.yy - now.xy * now.yx, 1.0f - 1e-4f);
        EXPECT_TRUE(coversTheScreen(now, 320, 180)) << "frame " << frames;
        // The absolute value accepts a turn either way round and keeps the end steady, where atan2
        // may give pi or -pi for the same half turn.
        const float angle = std::abs(std::atan2(now.yx, now.xx));
        EXPECT_GE(angle, lastAngle - 1e-4f) << "the turn goes one way";
        lastAngle = angle;
        last = now;
    } while (device.turning() && frames < 100);
    EXPECT_EQ(frames, 8) << "0.4 s at 0.05 s a frame";
    EXPECT_TRUE(v.camera.viewTurn().isIdentity());
    EXPECT_TRUE(v.camera.mirrorHorizontal());
    EXPECT_TRUE(v.camera.mirrorVertical());
    EXPECT_LT(gap(shownMap(v.camera), Projection::ViewTurn::rotation(3.14159265f)), 1e-5f);
}

TEST_F(CameraDeviceTest, OneFlipChangedIsAFoldAndTurningBackRunsItBackwards) {
    TurningView v;
    CameraDevice& device = CameraDevice::instance();
    device.flip(CameraDevice::kHorizontal, true);
    // 0.15 s of the 0.4 s, so the fold is under way but not finished. Its xx entry runs from 1
    // through 0, where the picture is edge-on, to -1.
    for (int i = 0; i < 3; ++i) v.step();
    const Projection::ViewTurn mid = shownMap(v.camera);
    EXPECT_EQ(mid.xy, 0.0f);
    EXPECT_EQ(mid.yx, 0.0f);
    EXPECT_EQ(mid.yy, 1.0f) << "a fold about the vertical axis";
    EXPECT_GT(mid.xx, -1.0f);
    EXPECT_LT(mid.xx, 1.0f);

    device.flip(CameraDevice::kHorizontal, false);
    v.step();
    EXPECT_LT(gap(shownMap(v.camera), mid), 0.5f) << "back from where it was, not from the end";
    EXPECT_GT(shownMap(v.camera).xx, mid.xx) << "on its way back";
    // The bound on the steps ends the loop even if the turn never does, and the check after it
    // then fails.
    for (int i = 0; i < 20 && device.turning(); ++i) v.step();
    EXPECT_FALSE(device.turning());
    EXPECT_TRUE(shownMap(v.camera).isIdentity());
}

TEST_F(CameraDeviceTest, FlipsBeforeThePicturesOrWithoutTransitionTimeApplyAtOnce) {
    {
        Settings settings = Settings::global();
        settings.set("camera.flipTransitionSeconds", 0.0);
        Settings::setGlobal(settings);
        TurningView v;
        CameraDevice::instance().flip(CameraDevice::kVertical, true);
        v.step();
        EXPECT_FALSE(CameraDevice::instance().turning());
        EXPECT_TRUE(v.camera.mirrorVertical());
        EXPECT_TRUE(v.camera.viewTurn().isIdentity());
    }
    // The vertical flip is still on from the first part; without the reset, asking for it again
    // would change nothing.
    CameraDevice::instance().reset();
    // Empty settings bring back the default transition time, so the flip below applies at once
    // because no picture has been shown yet, not because the time is 0.
    Settings::setGlobal(Settings{});
    CameraDevice::instance().flip(CameraDevice::kVertical, true);
    TurningView v;  // flipped before its first picture
    EXPECT_FALSE(CameraDevice::instance().turning());
    EXPECT_TRUE(v.camera.mirrorVertical());
    EXPECT_TRUE(v.camera.viewTurn().isIdentity());
}

// Half-way through a half turn the screen shows the picture turned by a quarter, and 3D
// content drawn through the camera stays on the picture's points.
TEST_F(CameraDeviceTest, HalfWayTheProjectionTurnsWithThePicture) {
    // One frame is half of the default 0.4 s, so a single step lands exactly on the middle of the
    // turn.
    TurningView v(0.2f);
    CameraDevice& device = CameraDevice::instance();
    device.flip(CameraDevice::kHorizontal, true);
    device.flip(CameraDevice::kVertical, true);
    v.step();  // 0.2 of 0.4 s
    const Projection::ViewTurn t = shownMap(v.camera);
    EXPECT_NEAR(t.xx, 0.0f, 1e-5f) << "a quarter turn";
    EXPECT_NEAR(std::abs(t.xy), 320.0f / 180.0f, 1e-4f) << "scaled so that the picture's height spans the screen's width";
    const Vec2 screen{static_cast<float>(Screen::width()), static_cast<float>(Screen::height())};
    // A point the unturned camera shows right of the centre shows above or below it now.
    const Vec3 world = v.camera.transform().position() + Vec3{0.05f, 0, 1};
    const Vec3 p = v.camera.worldToScreenPoint(world);
    // The point lies to the right of the centre only. A quarter turn moves that whole offset into
    // y, so x returns to the middle while y leaves it by more than 5 pixels.
    EXPECT_NEAR(p.x, screen.x / 2, 0.5f);
    EXPECT_GT(std::abs(p.y - screen.y / 2), 5.0f);
}

// Through a turn the rendered screen is the camera picture everywhere, never the clear
// colour: the half turn scales the picture up to cover the screen, and where a fold leaves
// the sides bare the picture's edge is drawn out over them.
TEST_F(CameraDeviceTest, NoPartOfTheScreenIsLeftWithoutPictureDuringATurn) {
    for (const bool both : {true, false}) {
        SCOPED_TRACE(both ? "half turn" : "fold");
        // Flips last from one round to the next; without the reset the second round would find the
        // horizontal flip already on and nothing would turn.
        CameraDevice::instance().reset();
        test::HeadlessRender r(320, 180);
        Camera& camera = r.addCamera();
        // Magenta stands out from the picture, so a pixel near it counts as bare screen.
        camera.setClearColor({1.0f, 0.0f, 1.0f, 1.0f});
        CameraDevice& device = CameraDevice::instance();
        device.setSourceForType(0, std::make_unique<GeneratedSequenceSource>(tinySequence(3, 60)));
        ASSERT_TRUE(device.start());
        r.engine.runFrame(0.05f);
        ASSERT_TRUE(device.update(&camera));
        device.flip(CameraDevice::kHorizontal, true);
        if (both) device.flip(CameraDevice::kVertical, true);
        int frames = 0, bare = 0;
        do {
            // Drawn with what the previous update() left on the camera; the update after it moves
            // the turn on for the next frame.
            const Texture shown = r.frame(0.05f);
            (void)device.update(&camera);
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x) {
                    const Color32 c = shown.getPixel(x, y);
                    bare += c.r > 240 && c.g < 15 && c.b > 240;
                }
            ++frames;
        } while (device.turning() && frames < 20);
        // Shows that a transition really ran: with flips applied at once the loop would end after
        // one frame and the count of bare pixels would prove little.
        EXPECT_GT(frames, 3);
        EXPECT_EQ(bare, 0);
    }
}

// Zoom 2 of a 320 x 180 picture shows its centre 160 x 90 (from (80, 45)) over the whole
// screen, and the projection's focal lengths double.
TEST_F(CameraDeviceTest, ZoomShowsTheCentreCropScaledUp) {
    test::HeadlessRender r(64, 48);
    Camera& camera = r.addCamera();
    CameraDevice& device = CameraDevice::instance();
    giveRear(tinySequence(6));
    ASSERT_TRUE(device.start());
    ASSERT_TRUE(device.update(&camera));
    // Taken at zoom 1 as the reference. The new zoom reaches the camera with the next update(), so
    // these must be read before it.
    const float fx1 = camera.intrinsics()->fx, cx1 = camera.intrinsics()->cx;
    device.setZoom(2);
    ASSERT_TRUE(device.update(&camera));
    r.engine.runFrame(1.0f / 30);
    cv::Mat expected;
    cv::resize(device.frame().bgr(cv::Rect(80, 45, 160, 90)), expected, {320, 180}, 0, 0, cv::INTER_LINEAR);
    EXPECT_EQ(differingPixels(r.renderer.readFrame(), expected), 0);
    EXPECT_FLOAT_EQ(camera.intrinsics()->fx, 2 * fx1);
    // The crop's left edge is taken off before scaling: a cx of 160 stays 160, while 162 becomes
    // 164.
    EXPECT_NEAR(camera.intrinsics()->cx, 2 * (cx1 - 80), 1e-3) << "principal point follows the crop";
    EXPECT_TRUE(samePicture(device.zoomedPicture(), expected));
}

// Blue carries the column, green the row and red a constant, so swapped channels, a missing turn
// or a mirrored row each give a wrong value.
TEST(PictureTexture, TurnsThePictureUpsideDownIntoOpaqueRgbaAndReusesTheTexture) {
    cv::Mat picture(2, 3, CV_8UC3);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) picture.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(x), uchar(10 * y), 200);  // B, G, R
    std::shared_ptr<Texture> texture;
    copyPictureToTexture(picture, texture);
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(texture->width(), 3);
    ASSERT_EQ(texture->height(), 2);
    ASSERT_EQ(texture->format(), TextureFormat::RGBA32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const Color32 c = texture->getPixel(x, 1 - y);  // texture row 0 is the picture's bottom row
            EXPECT_EQ(c.r, 200);
            EXPECT_EQ(c.g, 10 * y);
            EXPECT_EQ(c.b, x);
            EXPECT_EQ(c.a, 255);
        }
    // The plain pointer is kept only to compare identity. The version has to grow as well, since
    // with an unchanged pointer it is what tells a holder of the texture that the pixels are new.
    const Texture* first = texture.get();
    const auto version = texture->version();
    picture.setTo(cv::Scalar(1, 2, 3));
    copyPictureToTexture(picture, texture);
    EXPECT_EQ(texture.get(), first) << "same size: rewritten in place for whoever shares it";
    EXPECT_GT(texture->version(), version);
    EXPECT_EQ(texture->getPixel(0, 0), (Color32{3, 2, 1, 255}));
    // Another size cannot be rewritten in place, so the caller's pointer must lead to a texture of
    // the new size afterwards.
    copyPictureToTexture(cv::Mat(4, 4, CV_8UC3, cv::Scalar::all(0)), texture);
    EXPECT_EQ(texture->width(), 4);
}

}  // namespace

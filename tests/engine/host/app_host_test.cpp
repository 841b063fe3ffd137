/*
 * Drives an engine through its host for a few frames and encodes short videos, checking both by
 * what comes out: pixels, frame counts and decoded pictures. The host tests hook in before and
 * after each frame, so a change made before a frame can be seen in that frame's picture. The video
 * tests write a known pattern into a temporary folder, close the writer and only then decode the
 * file again with OpenCV. Failures are expected as return values from writing and closing, and as
 * exceptions for settings that make no sense.
 */
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#define GL_GLEXT_PROTOTYPES
#include <GL/glcorearb.h>
#include <gtest/gtest.h>
#include <opencv2/videoio.hpp>

#include "engine/input/InputSystem.hpp"
#include "engine/host/AppHost.hpp"
#include "engine/render/BoxCollider.hpp"
#include "engine/host/VideoWriter.hpp"
#include "support/HeadlessRender.hpp"

namespace {

using namespace pagepop::engine;

constexpr Color32 kRed{255, 0, 0};

// A dt above zero fixes the step, which keeps the tests independent of the machine's speed; the
// clamping test sets it back to 0 to get measured steps.
AppHostOptions headless(int w = 64, int h = 48, float dt = 0.05f) {
    AppHostOptions o;
    o.width = w;
    o.height = h;
    o.mode = ContextMode::Headless;
    o.fixedDeltaTime = dt;
    return o;
}

// Records the scaled delta time of every frame.
class DeltaRecorder : public Component {
public:
    std::vector<float> deltas;

protected:
    // Adds one entry per update, so the length of the list also tells how many frames reached the
    // component.
    void onUpdate() override { deltas.push_back(engine().clock().deltaTime); }
};

TEST(AppHost, RunsFramesWithTheFixedStepAndHandsOutEachRenderedFrame) {
    Engine engine;
    AppHost host(engine, headless(64, 48, 0.05f));
    EXPECT_FALSE(host.hasWindow());
    Camera& camera = engine.createObject("Camera").addComponent<Camera>();
    auto& recorder = engine.createObject("Recorder").addComponent<DeltaRecorder>();
    std::vector<std::int64_t> before, after;
    std::vector<Color32> pixels;
    // The clear colour is changed just before frame 1. Nothing else is in view, so pixel (10, 10)
    // shows whether the change lands in that same frame and is gone again in frame 2.
    host.setBeforeFrame([&](std::int64_t i) {
        before.push_back(i);
        camera.setClearColor(i == 1 ? Color::red() : Color::black());
    });
    host.setFrameHook([&](const Texture& frame, std::int64_t i) {
        after.push_back(i);
        EXPECT_EQ(frame.width(), 64);
        EXPECT_EQ(frame.height(), 48);
        pixels.push_back(frame.getPixel(10, 10));
    });
    EXPECT_EQ(host.run(3), 3);
    EXPECT_EQ(host.framesRun(), 3);
    EXPECT_EQ(before, (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(after, before);
    EXPECT_EQ(pixels, (std::vector<Color32>{{0, 0, 0}, kRed, {0, 0, 0}}));
    ASSERT_EQ(recorder.deltas.size(), 3u);
    for (float dt : recorder.deltas) EXPECT_FLOAT_EQ(dt, 0.05f);
}

// A stop asked for while frame 4 is being prepared doesn't cut that frame short: frames 0 to 4
// complete, which makes 5. After that a single step is refused too and isn't counted.
TEST(AppHost, StopEndsTheRunBeforeTheNextFrame) {
    Engine engine;
    AppHost host(engine, headless());
    host.setBeforeFrame([&](std::int64_t i) {
        if (i == 4) host.stop();
    });
    EXPECT_EQ(host.run(100), 5);
    EXPECT_FALSE(host.step());
    EXPECT_EQ(host.framesRun(), 5);
}

TEST(AppHost, MeasuredStepsAreClampedToTheLongestStep) {
    Engine engine;
    AppHostOptions o = headless();
    o.fixedDeltaTime = 0;
    o.maxDeltaTime = 0.001f;
    AppHost host(engine, o);
    auto& recorder = engine.createObject("Recorder").addComponent<DeltaRecorder>();
    // Sleeping 3 ms makes each measured step longer than the 1 ms limit, so the recorded values
    // are the limit itself and not a timing that varies from run to run.
    host.setBeforeFrame([](std::int64_t) { usleep(3000); });
    host.run(3);
    ASSERT_EQ(recorder.deltas.size(), 3u);
    EXPECT_EQ(recorder.deltas[0], 0.0f) << "nothing to measure before the first frame";
    EXPECT_FLOAT_EQ(recorder.deltas[1], 0.001f);
    EXPECT_FLOAT_EQ(recorder.deltas[2], 0.001f);
}

TEST(AppHost, ConnectedInputPicksCollidersThroughTheMainCamera) {
    Engine engine;
    AppHost host(engine, headless(160, 120));
    InputSystem input;
    input.install(engine);
    host.connectInput(&input);
    engine.createObject("Camera").addComponent<Camera>();
    SceneObject& box = engine.createObject("Box");
    box.transform().setPosition({0, 0, 4});
    box.addComponent<BoxCollider>();
    // The middle of the 160 x 120 frame lies on the camera's axis, which meets the box at z 4. The
    // press target is known only after the step that handles the press.
    input.pointerDown(0, {80, 60});
    host.step();
    EXPECT_EQ(input.pressTarget(0), &box);
    input.pointerUp(0, {80, 60});
    host.step();
    host.connectInput(nullptr);
    // The press uses another pointer id at the same spot, so only the missing connection can
    // explain that nothing is hit.
    input.pointerDown(1, {80, 60});
    host.step();
    EXPECT_EQ(input.pressTarget(1), nullptr) << "no picker once disconnected";
    input.uninstall();
}

// A window through GLFW shows the same frame; only where a display is available.
TEST(AppHost, WindowShowsTheSameFrame) {
    if (!displayAvailable()) GTEST_SKIP() << "no display";
    Engine engine;
    AppHostOptions o = headless(64, 48);
    o.mode = ContextMode::Window;
    AppHost host(engine, o);
    ASSERT_TRUE(host.hasWindow());
    engine.createObject("Camera").addComponent<Camera>().setClearColor(Color::red());
    std::vector<Color32> pixels;
    host.setFrameHook([&](const Texture& frame, std::int64_t) { pixels.push_back(frame.getPixel(32, 24)); });
    host.run(2);
    EXPECT_EQ(pixels, (std::vector<Color32>{kRed, kRed}));
    // What the window gets to show: its back buffer once the frame is copied in.
    host.renderer().blitToWindow();
    // Framebuffer 0 is the window's own. The read has to name it and its back buffer, or it would
    // take pixels from whatever was bound last.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    std::uint8_t shown[3] = {};
    // The target holds just three bytes, so rows are packed without padding to a multiple of four.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The middle is taken from the framebuffer's size, which on a scaled display can differ from
    // the 64 x 48 asked for.
    glReadPixels(host.context().framebufferWidth() / 2, host.context().framebufferHeight() / 2, 1, 1, GL_RGB,
                 GL_UNSIGNED_BYTE, shown);
    EXPECT_EQ((Color32{shown[0], shown[1], shown[2]}), kRed);
}

// Gives each test its own folder, named after the process and the test so that parallel runs don't
// overwrite each other's files, and removes it afterwards.
class VideoWriterTest : public testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("pagepop-video-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Writes `count` frames of 64 x 48: left half red, right half blue.
    static void writeFrames(VideoWriter& writer, int count) {
        Texture frame(64, 48);
        // Row 0 is the bottom row of a texture, while a decoded picture starts at the top. The bar
        // is drawn last because it covers the lower end of both halves.
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) frame.setPixel(x, y, x < 32 ? Color32{255, 0, 0} : Color32{0, 0, 255});
        // A green bar along the bottom rows shows which way up the video is.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 64; ++x) frame.setPixel(x, y, {0, 255, 0});
        // A failed ASSERT leaves only this helper; the calling test goes on and fails at its own
        // checks as well.
        for (int i = 0; i < count; ++i) ASSERT_TRUE(writer.write(frame));
    }

    // Decodes the video with OpenCV: frame count and the first frame (BGR, top row first).
    static int decode(const std::filesystem::path& file, cv::Mat& first) {
        // Returns -1 for a file that can't be opened, which keeps it apart from a video that opens
        // but holds no frames.
        cv::VideoCapture capture(file.string());
        if (!capture.isOpened()) return -1;
        int n = 0;
        cv::Mat m;
        while (capture.read(m)) {
            // The first picture is cloned because a cv::Mat shares its pixels when assigned, and
            // later reads may reuse the buffer.
            if (n == 0) first = m.clone();
            ++n;
        }
        return n;
    }

    // Compression and colour conversion shift the values, hence the wide tolerance of 40. The
    // arguments of at() are row and column: row 45 lies within the bar, which fills rows 40 to 47
    // once the picture is the right way up.
    static void expectLayout(const cv::Mat& first) {
        ASSERT_EQ(first.cols, 64);
        ASSERT_EQ(first.rows, 48);
        const auto near = [](cv::Vec3b px, int b, int g, int r) {
            return std::abs(px[0] - b) < 40 && std::abs(px[1] - g) < 40 && std::abs(px[2] - r) < 40;
        };
        EXPECT_TRUE(near(first.at<cv::Vec3b>(10, 10), 0, 0, 255)) << "top left red";
        EXPECT_TRUE(near(first.at<cv::Vec3b>(10, 54), 255, 0, 0)) << "top right blue";
        EXPECT_TRUE(near(first.at<cv::Vec3b>(45, 30), 0, 255, 0)) << "green at the bottom";
    }

    std::filesystem::path dir;
};

TEST_F(VideoWriterTest, FfmpegWritesAnUprightMp4) {
    const auto file = dir / "out.mp4";
    VideoWriter writer(file, 64, 48, 25);
    ASSERT_TRUE(writer.usesFfmpeg());
    writeFrames(writer, 12);
    EXPECT_TRUE(writer.close());
    EXPECT_EQ(writer.framesWritten(), 12);
    cv::Mat first;
    EXPECT_EQ(decode(file, first), 12);
    expectLayout(first);
}

TEST_F(VideoWriterTest, FallsBackToOpenCvWithoutFfmpeg) {
    // The value is copied into a string first, since the pointer from getenv may no longer be
    // valid after setenv.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", "/nonexistent", 1);
    const auto file = dir / "out.mp4";
    {
        VideoWriter writer(file, 64, 48, 25);
        // PATH is restored right after construction, so the choice of encoder has to be made in
        // the constructor. The inner scope also ends the writer before the file is decoded.
        setenv("PATH", path.c_str(), 1);
        EXPECT_FALSE(writer.usesFfmpeg());
        writeFrames(writer, 5);
        EXPECT_TRUE(writer.close());
    }
    setenv("PATH", path.c_str(), 1);
    cv::Mat first;
    EXPECT_EQ(decode(file, first), 5);
    expectLayout(first);
}

TEST_F(VideoWriterTest, FramesOfAnotherSizeAreRefused) {
    VideoWriter writer(dir / "out.mp4", 64, 48, 25);
    writeFrames(writer, 2);
    // The refused frame isn't counted, and the writer keeps taking frames of the right size: 2 + 1
    // = 3. The loss is still remembered until the close.
    EXPECT_FALSE(writer.write(Texture(32, 48)));
    writeFrames(writer, 1);
    EXPECT_EQ(writer.framesWritten(), 3);
    EXPECT_FALSE(writer.close()) << "a frame went missing";
}

TEST_F(VideoWriterTest, AnEncoderThatCannotWriteTheFileReportsFailure) {
    // The folders don't exist. Some writes may succeed before the encoder gives up, so the loop
    // offers up to 200 frames and stops at the first one refused.
    VideoWriter writer(dir / "missing" / "folder" / "out.mp4", 64, 48, 25);
    Texture frame(64, 48);
    // ffmpeg exits once it finds it cannot open the output; writes then fail without a signal.
    for (int i = 0; i < 200 && writer.write(frame); ++i) {
    }
    EXPECT_FALSE(writer.close());
    // Closing again must not turn the failure into a success.
    EXPECT_FALSE(writer.close());
}

TEST(VideoWriter, RefusesImpossibleSettings) {
    EXPECT_THROW(VideoWriter("x.mp4", 0, 10, 25), std::invalid_argument);
    EXPECT_THROW(VideoWriter("x.mp4", 10, 10, 0), std::invalid_argument);
}

}  // namespace

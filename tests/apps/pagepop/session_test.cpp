// The app as a person uses it, headless: one whole session on a generated camera sequence
// with scripted input, asserting on the app's state and on the screen at every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include <opencv2/imgcodecs.hpp>

#include "content/DemoSequence.hpp"
#include "app/colouring/DontColorThis.hpp"
#include "app/colouring/SwitchTexture.hpp"
#include "app/colouring/ImageTrackableBehaviour.hpp"
#include "app/shell/AppNotices.hpp"
#include "app/shell/AppSession.hpp"
#include "app/shell/SceneCatalogue.hpp"
#include "engine/core/SceneObject.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/TextLabel.hpp"
#include "engine/render/MeshRenderer.hpp"
#include "engine/render/Material.hpp"
#include "platform/camera/CameraDevice.hpp"
#include "content/ColouringSimulator.hpp"
#include "content/GeneratedSequenceSource.hpp"
#include "platform/camera/PageCatalogue.hpp"
#include "support/ArFixtures.hpp"
#include "support/LogCapture.hpp"

namespace pagepop::app {

using namespace pagepop::engine;
namespace {

namespace fs = std::filesystem;
using platform::CameraDevice;

// The demo's story as a camera: the coloured house page slides into view, wholly by about
// 2.1 s, and stays.
platform::SequenceOptions houseSequence(std::uint64_t seed) {
    const platform::PageCatalogue pages = platform::PageCatalogue::load(SceneCatalogue::defaultAssets() / "pages");
    const platform::PageDescription& page = pages.pages().front();
    const cv::Mat master = cv::imread(page.printMasterPath().string(), cv::IMREAD_COLOR);
    const cv::Mat coloured = platform::ColouringSimulator().colour(master, seed);
    DemoSequence::Options o;
    o.seed = seed;
    o.size = {1280, 720};
    o.seconds = 6.5;
    return DemoSequence::make(master, coloured, page.printedWidthMetres(), o);
}

// A webcam that is pulled out after `frames` pictures: reads fail from then on.
class PulledOutWebcam : public platform::FrameSource {
public:
    PulledOutWebcam(platform::SequenceOptions o, int frames) : inner_(std::move(o)), left_(frames) {}
    bool read(platform::Frame& out) override { return left_-- > 0 && inner_.read(out); }
    [[nodiscard]] cv::Size size() const override { return inner_.size(); }
    [[nodiscard]] std::optional<platform::CameraIntrinsics> intrinsics() const override { return inner_.intrinsics(); }
    [[nodiscard]] std::string describe() const override { return "webcam 0"; }

private:
    platform::GeneratedSequenceSource inner_;
    int left_;
};

struct Rgb {
    int r, g, b;
};

Rgb pixel(const Texture& t, Vec2 p) {
    const Color32 c = t.getPixel(static_cast<int>(p.x), static_cast<int>(p.y));
    return {c.r, c.g, c.b};
}

class AppSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("PAGEPOP_DATA_DIR", (dir.path() / "data").c_str(), 1);
        ::unsetenv("PAGEPOP_SETTINGS");
    }
    void TearDown() override {
        session.reset();
        ::unsetenv("PAGEPOP_DATA_DIR");
    }

    void start(std::unique_ptr<platform::FrameSource> rear, std::unique_ptr<platform::FrameSource> front = nullptr) {
        AppSessionOptions o;
        o.display = AppSessionOptions::Display::Headless;
        o.settingsFile = dir.path() / "config" / "settings.toml";
        o.shots = dir.path() / "shots";
        o.sources[0] = std::move(rear);
        o.sources[1] = std::move(front);
        session = std::make_unique<AppSession>(std::move(o));
    }

    // Frames until `done` holds; false when `seconds` of app time pass first or the session ends.
    bool runUntil(const std::function<bool()>& done, double seconds) {
        const double until = session->time() + seconds;
        while (session->time() < until) {
            if (!session->step()) return done();
            if (done()) return true;
        }
        return false;
    }
    void runFor(double seconds) {
        runUntil([] { return false; }, seconds);
    }

    SwitchTexture* page() { return session->engine().findObjectOfType<SwitchTexture>(); }
    bool tracked() {
        SwitchTexture* st = page();
        return st && st->trackable && st->trackable->isFound;
    }
    // The screen position of a page corner object ("TopLeft", ...).
    Vec2 corner(const char* name) {
        SwitchTexture* st = page();
        const SceneObject* o = st->object().findChild(name);
        const Vec3 p = st->point(*o);
        return {p.x, p.y};
    }
    // A point on the marker's frame: the middle of the page's left edge, a little inside.
    Vec2 onFrame() {
        const Vec2 tl = corner("TopLeft"), dl = corner("DownLeft"), tr = corner("TopRight"), dr = corner("DownRight");
        const Vec2 left = (tl + dl) * 0.5f, right = (tr + dr) * 0.5f;
        return left + (right - left) * 0.02f;
    }

    test::TempDir dir{"pagepop-app-"};
    test::LogCapture log;
    std::unique_ptr<AppSession> session;
};

TEST_F(AppSessionTest, OneWholeSession) {
    start(std::make_unique<platform::GeneratedSequenceSource>(houseSequence(7)),
          std::make_unique<platform::GeneratedSequenceSource>(houseSequence(8)));
    EXPECT_TRUE(session->settingsMadeNow());
    EXPECT_TRUE(fs::exists(dir.path() / "config" / "settings.toml"));

    // The start page, in its own colour, for 2.5 s.
    runFor(1.0);
    EXPECT_EQ(session->engine().activeSceneName(), "StartPage");
    const Rgb yellow = pixel(session->screen(), {40, 360});
    EXPECT_EQ(yellow.r, 250);
    EXPECT_EQ(yellow.g, 214);
    EXPECT_EQ(yellow.b, 90);
    ASSERT_TRUE(runUntil([&] { return page() != nullptr; }, 2.0));
    EXPECT_NEAR(session->time(), 2.5, 0.05);

    // Scanning: the page comes into view; the red frame lies over it.
    ASSERT_TRUE(runUntil([&] { return tracked(); }, 2.0));
    runFor(0.2);
    ASSERT_TRUE(tracked());
    ASSERT_FALSE(page()->isCapture);
    {
        const Rgb red = pixel(session->screen(), onFrame());
        EXPECT_GT(red.r, red.g + 60) << red.r << "," << red.g << "," << red.b;
        EXPECT_GT(red.r, red.b + 60);
    }

    // Capture: once wholly in view; then the green frame for 3 s, then the model in the
    // page's colours.
    ASSERT_TRUE(runUntil([&] { return page()->isReady; }, 3.0));
    ASSERT_TRUE(page()->guiTexture);
    EXPECT_EQ(page()->guiTexture->width(), 512);
    runFor(0.5);
    {
        const Rgb green = pixel(session->screen(), onFrame());
        EXPECT_GT(green.g, green.r + 60) << green.r << "," << green.g << "," << green.b;
    }
    ASSERT_TRUE(runUntil([&] { return page()->isShow; }, 3.5));
    int coloured = 0;
    for (const auto& r : page()->coloredObjects) {
        if (!r || r->object().getComponent<DontColorThis>()) continue;
        EXPECT_EQ(r->material().mainTexture(), page()->guiTexture) << r->object().name();
        ++coloured;
    }
    EXPECT_GT(coloured, 0);

    // Minimised and restored: the components hear it; the page re-applies its flips.
    CameraDevice::instance().flip(CameraDevice::kHorizontal, true);
    ScriptEvent e;
    e.kind = ScriptEvent::Kind::Iconify;
    ASSERT_TRUE(session->feed(e));
    EXPECT_TRUE(session->engine().paused());
    runFor(0.1);
    e.kind = ScriptEvent::Kind::Restore;
    ASSERT_TRUE(session->feed(e));
    EXPECT_FALSE(session->engine().paused());
    EXPECT_FALSE(CameraDevice::instance().flipped(CameraDevice::kHorizontal));

    // Escape ends it cleanly.
    e.kind = ScriptEvent::Kind::Key;
    e.key = Key::Escape;
    ASSERT_TRUE(session->feed(e));
    EXPECT_FALSE(session->step());
    EXPECT_TRUE(session->ended());
    EXPECT_EQ(session->exitCode(), AppSession::kExitOk);
    EXPECT_EQ(log.count(LogKind::Exception), 0u);
    EXPECT_EQ(log.count(LogKind::Error), 0u);
}

TEST_F(AppSessionTest, AWebcamPulledOutMidScanIsNamedOnScreenAndTheAppEndsCleanly) {
    // 2.5 s of start page, then about 1 s of pictures, the page partly in view.
    start(std::make_unique<PulledOutWebcam>(houseSequence(7), 30));
    ASSERT_TRUE(runUntil([&] { return tracked(); }, 4.0));
    ASSERT_FALSE(page()->isCapture);
    ASSERT_TRUE(runUntil([&] { return session->cameraLost(); }, 4.0));
    const auto lines = AppNotices::instance().lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                                return l.find("The camera stopped sending pictures (webcam 0)") != std::string::npos;
                            }),
              1);
    EXPECT_TRUE(log.contains(LogKind::Error, "The camera stopped sending pictures"));
    EXPECT_FALSE(CameraDevice::instance().running());
    // The message shows in the bar at the top of the screen: light text on the dark bar.
    const double lostAt = session->time();
    ASSERT_TRUE(session->step());
    const TextLabel* label = nullptr;
    for (TextLabel* l : AppNotices::instance().object().getComponentsInChildren<TextLabel>())
        if (l->text().find("camera stopped") != std::string::npos) label = l;
    ASSERT_NE(label, nullptr);
    const Rect where = RectTransform::of(label->object()).screenRect();
    const Texture shown = session->screen();
    EXPECT_GT(where.y, shown.height() * 0.6f);  // in the bar at the top
    int light = 0, dark = 0;
    for (int x = static_cast<int>(where.x); x < static_cast<int>(where.x + where.width); ++x)
        for (int y = static_cast<int>(where.y); y < static_cast<int>(where.y + where.height); y += 3) {
            const Color32 c = shown.getPixel(x, y);
            if (c.r > 200 && c.g > 180) ++light;
            if (c.r < 60 && c.g < 60 && c.b < 60) ++dark;
        }
    EXPECT_GT(light, 100);
    EXPECT_GT(dark, light);

    EXPECT_TRUE(runUntil([&] { return session->ended(); }, 5.0));
    EXPECT_NEAR(session->time() - lostAt, AppSession::kCameraLostExitSeconds, 0.1);
    EXPECT_EQ(session->exitCode(), AppSession::kExitCameraLost);
    EXPECT_EQ(log.count(LogKind::Exception), 0u);
}

// What a person gets for a start that cannot work: one clear line, no window, no crash.
TEST_F(AppSessionTest, StartFailuresSayWhatIsWrong) {
    const fs::path bundled = SceneCatalogue::defaultAssets();
    auto assetsWithout = [&](const fs::path& missing) {
        const fs::path copy = dir.path() / ("assets-" + missing.filename().string());
        fs::create_directories(copy);
        for (const char* part : {"scenes", "fonts", "pages", "settings.example.toml"})
            fs::copy(bundled / part, copy / part, fs::copy_options::recursive);
        fs::remove(copy / missing);
        return copy;
    };
    const fs::path badSettings = dir.path() / "bad.toml";
    std::ofstream(badSettings) << "[server]\noperatorPassword = hunter2\n";
    const fs::path badScript = dir.path() / "bad.script";
    std::ofstream(badScript) << "1 shot a\n2 wave\n";

    struct Case {
        const char* what;
        std::function<void(AppSessionOptions&)> set;
        std::vector<std::string> fragments;
    };
    const Case cases[] = {
        {"no scenes", [&](AppSessionOptions& o) { o.assets = assetsWithout("scenes/index.json"); },
         {"a bundled file is missing", "index.json"}},
        {"no page model", [&](AppSessionOptions& o) { o.assets = assetsWithout("pages/house/house.gltf"); },
         {"page 'house'", "house.gltf"}},
        {"bad settings", [&](AppSessionOptions& o) { o.settingsFile = badSettings; },
         {badSettings.string(), "line 2", "operatorPassword"}},
        {"bad source", [&](AppSessionOptions& o) { o.source = "video:" + (dir.path() / "none.mp4").string(); },
         {"--source", "none.mp4", "cannot be opened"}},
        {"bad script", [&](AppSessionOptions& o) { o.script = badScript; }, {"bad.script:2:", "unknown command 'wave'"}},
    };
    for (const Case& c : cases) {
        AppSessionOptions o;
        o.display = AppSessionOptions::Display::Headless;
        o.settingsFile = dir.path() / "config" / "settings.toml";
        c.set(o);
        try {
            AppSession s(std::move(o));
            ADD_FAILURE() << c.what;
        } catch (const AppSession::StartError& e) {
            const std::string msg = e.what();
            for (const std::string& f : c.fragments) EXPECT_NE(msg.find(f), std::string::npos) << c.what << ": " << msg;
            EXPECT_EQ(msg.find("hunter2"), std::string::npos) << msg;
        }
    }
}

}  // namespace
}  // namespace pagepop::app

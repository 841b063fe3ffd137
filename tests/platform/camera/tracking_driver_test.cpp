/*
 * Runs the tracking driver inside a real engine, frame by frame, on generated picture sequences,
 * and compares what the targets were told with exact lists. The recording target and the app
 * component append to one journal held by the fixture, so the order of entries is the order of
 * calls, and the frame number on each entry lets a test cut out a single frame. A test sets up the
 * picture source and settings first, then adds targets, then runs frames; the driver appears and
 * picks up targets while frames run. Parameterised cases cover unusable targets and camera
 * auto-start.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

#include "ArGlueSupport.hpp"
#include "engine/core/Engine.hpp"
#include "engine/render/Camera.hpp"
#include "platform/tracker/ImageTargetDatabase.hpp"
#include "content/LineArtGenerator.hpp"
#include "platform/camera/TrackingDriver.hpp"

namespace {

using namespace pagepop;
using namespace pagepop::platform;
using namespace pagepop::platform::glue;
using namespace pagepop::engine;

// Equality compares frame and text, which lets whole journals be checked with one EXPECT_EQ,
// including the order and number of entries.
struct Note {
    std::int64_t frame;
    std::string what;
    bool operator==(const Note&) const = default;
};

// GoogleTest finds this through argument-dependent lookup, so a failed comparison shows entries as
// {3, fail page} instead of raw bytes.
void PrintTo(const Note& n, std::ostream* os) { *os << "{" << n.frame << ", " << n.what << "}"; }

using Journal = std::vector<Note>;

// Writes every notification into a shared journal.
class RecordingTarget : public ImageTargetBehaviour {
public:
    void OnTrackSuccess(const std::string& id, const std::string& name, const Mat4&) override {
        // The target's own name is written next to the id and name passed in, so a notification
        // delivered to the wrong target shows up as two names that differ.
        journal->push_back({engine().clock().frameCount, "success " + targetName + " id=" + id + " name=" + name});
        if (onNotify) onNotify();
    }
    void OnTrackFail() override {
        // The entry is written before the hook and the throw, so a target told to throw still
        // leaves its "fail" line in the journal.
        journal->push_back({engine().clock().frameCount, "fail " + targetName});
        if (onNotify) onNotify();
        if (throwOnFail) throw std::runtime_error("recorder told to throw");
    }
    // Not owned, and used without a null check, so it must be set before the first frame;
    // addTarget does this.
    Journal* journal = nullptr;
    bool throwOnFail = false;
    std::function<void()> onNotify;
};

// An app component: its per-frame call must come after the notifications.
class AppStep : public Component {
public:
    Journal* journal = nullptr;

protected:
    void onUpdate() override { journal->push_back({engine().clock().frameCount, "update"}); }
};

class TrackingDriverTest : public ArGlueTest {
protected:
    // The base fixture is set up before the engine exists, and TearDown undoes the two in reverse
    // order.
    void SetUp() override {
        ArGlueTest::SetUp();
        engine_ = std::make_unique<Engine>();
        engine_->createObject("AR Camera").addComponent<Camera>();
    }
    void TearDown() override {
        engine_.reset();
        ArGlueTest::TearDown();
    }

    // The component belongs to the engine, so the reference dies with its object or with the
    // engine. Fields are filled in after addComponent, and callers may still change them until the
    // next frame runs.
    RecordingTarget& addTarget(const std::string& name, const cv::Mat& master, double widthMm = 210) {
        RecordingTarget& t = engine_->createObject("Page " + name).addComponent<RecordingTarget>();
        t.targetName = name;
        t.printMasterPath = writeMaster(master, name);
        t.printedWidthMm = widthMm;
        t.journal = &journal_;
        return t;
    }
    AppStep& addAppStep() {
        AppStep& a = engine_->createObject("App").addComponent<AppStep>();
        a.journal = &journal_;
        return a;
    }
    // One step of a thirtieth of a second. Frame numbers in the journal start at 1 for the first
    // call on a new engine.
    void frame() { engine_->runFrame(1.0f / 30); }
    [[nodiscard]] Journal notesOf(std::int64_t f) const {
        Journal out;
        for (const Note& n : journal_)
            if (n.frame == f) out.push_back(n);
        return out;
    }
    // rfind with position 0 can match only at the start, so this is a prefix test. Its bool adds 0
    // or 1: "success" counts "success page id=0 name=page" but not "fail page".
    [[nodiscard]] int count(const std::string& prefix) const {
        int n = 0;
        for (const Note& note : journal_) n += note.what.rfind(prefix, 0) == 0;
        return n;
    }

    // Members are destroyed in reverse order, so journal_ would go before the engine whose
    // components point at it. TearDown resets the engine while the journal still exists.
    std::unique_ptr<Engine> engine_;
    Journal journal_;
};

// Failure to every target first, then success to the tracked one, then the app's own calls.
TEST_F(TrackingDriverTest, FailToEveryTargetThenSuccessToTheTrackedOneBeforeTheApp) {
    GeneratedSequenceSource& source = giveRear(smallSequence(Scenario::Smooth, 7, 8));
    addAppStep();
    // Using the generator's own master makes this the page that the pictures show. As the first
    // target added it gets id 0, which the expected journal relies on.
    addTarget("pageA", source.generator().master());
    addTarget("pageB", LineArtGenerator::generate(99));  // not on the desk
    // The camera device is one shared instance, so the test measures the growth of its picture
    // count instead of expecting an absolute value.
    const auto picturesBefore = CameraDevice::instance().pictureCount();
    for (int i = 0; i < 8; ++i) frame();

    EXPECT_TRUE(CameraDevice::instance().running()) << "the driver starts a configured camera";
    EXPECT_EQ(CameraDevice::instance().pictureCount() - picturesBefore, 8u) << "one picture per engine frame";
    for (std::int64_t f = 1; f <= 8; ++f) {
        const Journal expected{{f, "fail pageA"}, {f, "fail pageB"}, {f, "success pageA id=0 name=pageA"}, {f, "update"}};
        EXPECT_EQ(notesOf(f), expected) << "frame " << f;
    }
}

// Without the page in the picture nothing is reported found; with a page that comes into
// view later, success starts only once it is there.
TEST_F(TrackingDriverTest, NoSuccessOnFramesWithoutThePage) {
    for (const Scenario scenario : {Scenario::Empty, Scenario::Enter}) {
        SCOPED_TRACE(scenarioName(scenario));
        // The camera device outlives the loop pass, so it is reset by hand. The new engine counts
        // frames from 1 again, and without clearing the journal notesOf would mix entries of both
        // scenarios.
        CameraDevice::instance().reset();
        engine_ = std::make_unique<Engine>();
        engine_->createObject("AR Camera").addComponent<Camera>();
        journal_.clear();
        GeneratedSequenceSource& source = giveRear(smallSequence(scenario, 3, 24));
        addTarget("page", source.generator().master());
        int framesWithout = 0, framesWith = 0;
        for (int i = 0; i < 24; ++i) {
            frame();
            const std::int64_t f = engine_->clock().frameCount;
            // There is one target, and it hears a failure in each frame. One entry therefore means
            // not tracked, and two mean that a success followed.
            const bool tracked = notesOf(f).size() == 2;
            ASSERT_GE(notesOf(f).size(), 1u);
            EXPECT_EQ(notesOf(f)[0].what, "fail page") << "frame " << f;
            // The generator's own record of the picture it just delivered. A picture without pages
            // counts as a visible share of zero.
            const double visible = source.lastTruth().pages.empty() ? 0.0 : source.lastTruth().pages[0].visibleShare;
            if (visible == 0.0 || scenario == Scenario::Empty) {
                ++framesWithout;
                EXPECT_FALSE(tracked) << "frame " << f << " has no page";
            } else if (tracked) {
                // A frame where the page shows but is not found adds to neither counter; the Enter
                // scenario needs just one tracked frame to pass.
                ++framesWith;
            }
        }
        EXPECT_GT(framesWithout, 0);
        if (scenario == Scenario::Enter) EXPECT_GT(framesWith, 0) << "the page that comes into view is found";
        else EXPECT_EQ(count("success"), 0);
    }
}

// A stopped camera tracks nothing; after a start the page is found again.
TEST_F(TrackingDriverTest, StopAndStartOfTheCamera) {
    GeneratedSequenceSource& source = giveRear(smallSequence(Scenario::Smooth, 7, 12));
    RecordingTarget& target = addTarget("page", source.generator().master());
    frame();
    frame();
    ASSERT_EQ(count("success"), 2);
    TrackingDriver* driver = TrackingDriver::existing();
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->observations().size(), 1u);

    CameraDevice::instance().stop();
    frame();
    // The failure notification goes out even when the camera delivers nothing, so a target learns
    // in the very next frame that it is no longer tracked.
    EXPECT_EQ(notesOf(3), (Journal{{3, "fail page"}}));
    EXPECT_TRUE(driver->observations().empty());
    EXPECT_EQ(Camera::main(*engine_)->background(), nullptr);

    ASSERT_TRUE(CameraDevice::instance().start());
    frame();
    EXPECT_EQ(notesOf(4), (Journal{{4, "fail page"}, {4, "success page id=0 name=page"}}));
    // Stopping the camera does not unregister targets, so the id from before the stop is still in
    // force.
    EXPECT_EQ(target.targetId(), 0);
}

// One target's exception is logged and the others still hear from the driver.
TEST_F(TrackingDriverTest, AThrowingTargetDoesNotStopTheOthers) {
    GeneratedSequenceSource& source = giveRear(smallSequence(Scenario::Smooth, 7, 4));
    // Added first so that it throws before "page" gets its failure call. It also takes id 0, which
    // is why "page" succeeds with id 1.
    addTarget("other", LineArtGenerator::generate(98)).throwOnFail = true;
    addTarget("page", source.generator().master());
    LogLines log;
    frame();
    EXPECT_EQ(notesOf(1), (Journal{{1, "fail other"}, {1, "fail page"}, {1, "success page id=1 name=page"}}));
    EXPECT_TRUE(log.contains(LogKind::Exception, "recorder told to throw"));
}

// Disabled targets hear nothing; destroyed ones leave the driver, and the others keep their
// ids and their tracking.
TEST_F(TrackingDriverTest, DisabledAndDestroyedTargets) {
    GeneratedSequenceSource& source = giveRear(smallSequence(Scenario::Smooth, 7, 10));
    RecordingTarget& gone = addTarget("gone", LineArtGenerator::generate(97));
    RecordingTarget& page = addTarget("page", source.generator().master());
    frame();
    TrackingDriver& driver = *TrackingDriver::existing();
    ASSERT_EQ(driver.targetCount(), 2u);
    EXPECT_EQ(notesOf(1), (Journal{{1, "fail gone"}, {1, "fail page"}, {1, "success page id=1 name=page"}}));

    page.setEnabled(false);
    frame();
    // A disabled target gets no failure call either, although its page is still in the picture. It
    // stays registered and keeps its id for when it is enabled again.
    EXPECT_EQ(notesOf(2), (Journal{{2, "fail gone"}}));
    page.setEnabled(true);

    // Called between frames 2 and 3. The object goes at the end of frame 3, frame 4 is the first
    // without it, and frame 5 is the one compared.
    gone.object().destroy();
    frame();  // destroyed at the end of this frame
    frame();
    frame();
    EXPECT_EQ(driver.targetCount(), 1u);
    EXPECT_EQ(notesOf(5), (Journal{{5, "fail page"}, {5, "success page id=1 name=page"}}));
    // Ids are not positions in a list: with one target left, "page" still has 1 and does not move
    // down to 0.
    EXPECT_EQ(page.targetId(), 1);
}

// With withMaster false the path is cleared and masterExists has no effect. The width is used as
// given in each row.
struct BadTargetCase {
    const char* name;
    bool withMaster;
    bool masterExists;
    double widthMm;
    LogKind kind;
};

void PrintTo(const BadTargetCase& c, std::ostream* os) { *os << c.name; }

class TrackingDriverBadTarget : public TrackingDriverTest, public ::testing::WithParamInterface<BadTargetCase> {};

TEST_P(TrackingDriverBadTarget, IsLeftOutWithALogLine) {
    const BadTargetCase& c = GetParam();
    GeneratedSequenceSource& source = giveRear(smallSequence(Scenario::Smooth, 7, 3));
    // This target has the same master as the good one, the page that is in the picture. If the
    // driver accepted it, it would be notified and take id 0, so the exact journal below shows
    // that it was left out.
    RecordingTarget& bad = addTarget("bad", source.generator().master(), c.widthMm);
    // The path is changed before the first frame, which is when the driver looks at it; the two
    // width cases leave the valid path alone.
    if (!c.withMaster) bad.printMasterPath.clear();
    else if (!c.masterExists) bad.printMasterPath = (data_.path() / "no-such-page.png").string();
    addTarget("page", source.generator().master());
    LogLines log;
    frame();
    EXPECT_EQ(bad.targetId(), -1);
    EXPECT_EQ(log.count(c.kind), 1);
    // Although "bad" was added first, "page" gets id 0, so a refused target uses up no id.
    EXPECT_EQ(notesOf(1), (Journal{{1, "fail page"}, {1, "success page id=0 name=page"}}));
}

// The last argument turns the case name into the test name, so names must be unique and limited to
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, TrackingDriverBadTarget,
                         ::testing::Values(BadTargetCase{"no_master", false, false, 210, LogKind::Warning},
                                           BadTargetCase{"missing_master", true, false, 210, LogKind::Error},
                                           BadTargetCase{"no_width", true, true, 0, LogKind::Error},
                                           BadTargetCase{"negative_width", true, true, -5, LogKind::Error}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(TrackingDriverTest, TargetFeaturesAreCachedUnderTheDataFolder) {
    const cv::Mat master = LineArtGenerator::generate(96);
    addTarget("page", master);
    frame();
    TrackingDriver* driver = TrackingDriver::existing();
    ASSERT_NE(driver, nullptr);
    EXPECT_FALSE(driver->lastRegistrationFromCache());
    const auto folder = data_.path() / "data" / "cache" / "image-targets";
    EXPECT_EQ(TrackingDriver::cacheFolder(), folder);
    // The cache file is located by a hash of the master picture, not by the target's name.
    EXPECT_TRUE(std::filesystem::exists(ImageTargetDatabase(folder).cacheFile(ImageTarget::hashOf(master))));

    // The next run reads them back.
    engine_ = std::make_unique<Engine>();
    // Writing the same picture again gives the same hash, so the features come from the cache.
    // This engine has no camera object, and registration does not need one.
    addTarget("page", master);
    frame();
    ASSERT_NE(TrackingDriver::existing(), nullptr);
    EXPECT_TRUE(TrackingDriver::existing()->lastRegistrationFromCache());
}

// An empty autoStart leaves the setting untouched, which is different from setting it to false.
struct AutoStartCase {
    const char* name;
    bool sourceSetting;
    std::optional<bool> autoStart;
    bool running;
};

void PrintTo(const AutoStartCase& c, std::ostream* os) { *os << c.name; }

class TrackingDriverAutoStart : public TrackingDriverTest, public ::testing::WithParamInterface<AutoStartCase> {};

TEST_P(TrackingDriverAutoStart, StartsTheCameraOnlyWhenOneIsConfigured) {
    const AutoStartCase& c = GetParam();
    // A changed copy is put back as the global settings before the first frame, because that frame
    // is when the driver decides about the camera.
    Settings settings = Settings::global();
    if (c.sourceSetting) settings.set("camera.rear.source", std::string("generated:seed=2,frames=3,width=160,height=90"));
    if (c.autoStart) settings.set("camera.autoStart", *c.autoStart);
    Settings::setGlobal(settings);
    LogLines log;
    addTarget("page", LineArtGenerator::generate(95));
    frame();
    EXPECT_EQ(CameraDevice::instance().running(), c.running);
    EXPECT_EQ(CameraDevice::instance().hasPicture(), c.running);
    // Having no camera configured is a normal state and must not be logged as an error.
    EXPECT_EQ(log.count(LogKind::Error), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, TrackingDriverAutoStart,
                         ::testing::Values(AutoStartCase{"configured", true, std::nullopt, true},
                                           AutoStartCase{"configured_but_off", true, false, false},
                                           AutoStartCase{"nothing_configured", false, std::nullopt, false}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(TrackingDriverTest, OneDriverPerRun) {
    TrackingDriver& first = TrackingDriver::instance();
    EXPECT_EQ(&TrackingDriver::instance(), &first);
    EXPECT_EQ(first.framePhase(), FramePhase::Sensors);
    LogLines log;
    // The extra component is gone after one frame and the earlier driver remains, so pointers
    // obtained before stay valid.
    engine_->createObject("Another").addComponent<TrackingDriver>();
    frame();
    EXPECT_EQ(engine_->findObjectsOfType<TrackingDriver>().size(), 1u);
    EXPECT_EQ(TrackingDriver::existing(), &first);
    EXPECT_TRUE(log.contains(LogKind::Warning, "second tracking driver"));
}

// With detection on its worker thread the page is found some frames later, and every
// notification still arrives on the main thread, inside the frame.
TEST_F(TrackingDriverTest, WorkerDetectionReachesTargetsOnTheMainThread) {
    Settings settings = Settings::global();
    settings.set("tracking.detectionOnWorker", true);
    Settings::setGlobal(settings);
    GeneratedSequenceSource& source = giveRear(smallSequence(Scenario::Smooth, 7, 20));
    RecordingTarget& page = addTarget("page", source.generator().master());
    std::vector<std::thread::id> threads;
    // The hook runs on failures as well as successes, so thread ids are collected from the first
    // notification on.
    page.onNotify = [&] {
        threads.push_back(std::this_thread::get_id());
        EXPECT_TRUE(engine_->inFrame());
    };
    // Pictures run out after 20 frames; the last one stays and is tracked again.
    for (int tries = 0; tries < 400 && count("success") == 0; ++tries) {
        frame();
        // Gives the worker time between frames. The loop sleeps for about two seconds at least,
        // 400 times 5 ms, before it gives up.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GT(count("success"), 0);
    // Without this check the loop below would pass with nothing to compare.
    ASSERT_FALSE(threads.empty());
    for (const auto& id : threads) EXPECT_EQ(id, std::this_thread::get_id());
}

// The driver outlives scene loads; the pages of the old scene leave it, those of the new one
// come in, and tracking goes on with them.
TEST_F(TrackingDriverTest, PagesFollowSceneLoads) {
    GeneratedSequenceSource& source = giveRear(smallSequence(Scenario::Smooth, 7, 12));
    const std::string pageA = writeMaster(LineArtGenerator::generate(94), "a");
    const std::string pageB = writeMaster(source.generator().master(), "b");
    auto sceneWith = [this](const char* name, std::string master) {
        // The builder runs later, when the scene is loaded, so it keeps its own copy of the path
        // instead of a reference to sceneWith's parameter.
        return [this, name, master](Scene& scene) {
            RecordingTarget& t = scene.createObject(std::string("Page ") + name).addComponent<RecordingTarget>();
            t.targetName = name;
            t.printMasterPath = master;
            t.printedWidthMm = 210;
            t.journal = &journal_;
        };
    };
    engine_->registerScene("first", sceneWith("a", pageA));
    engine_->registerScene("second", sceneWith("b", pageB));
    ASSERT_TRUE(engine_->loadScene("first"));
    frame();
    TrackingDriver* driver = TrackingDriver::existing();
    ASSERT_NE(driver, nullptr);
    // This master comes from another generator seed and is not in the pictures, so there is a
    // failure and no success.
    EXPECT_EQ(notesOf(1), (Journal{{1, "fail a"}}));

    ASSERT_TRUE(engine_->loadScene("second"));
    frame();
    frame();
    EXPECT_EQ(TrackingDriver::existing(), driver) << "kept across the load";
    EXPECT_EQ(driver->targetCount(), 1u);
    // The new page gets id 1 although it is the only target: the id used by the page of the first
    // scene is not handed out again.
    EXPECT_EQ(notesOf(3), (Journal{{3, "fail b"}, {3, "success b id=1 name=b"}}));
}

}  // namespace

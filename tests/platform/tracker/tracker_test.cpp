#include "support/ArTestSupport.hpp"
#include "platform/tracker/ImageTargetDatabase.hpp"
#include "content/ColouringSimulator.hpp"
#include "content/LineArtGenerator.hpp"
#include "content/PageColourer.hpp"
#include "platform/tracker/PlanarTracker.hpp"
#include "content/TrackingScore.hpp"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>

using namespace pagepop::platform;
using namespace pagepop::platform::testing;

namespace {

std::optional<std::array<cv::Point2d, 4>> cornersOf(const std::vector<TargetObservation>& obs, int id = 0) {
    for (const auto& o : obs)
        if (o.id == id) return o.corners;
    return std::nullopt;
}

// One short hand-held sequence of a coloured page, shared by the tests below.
class TrackerOnSequence : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gen_ = std::make_unique<SequenceGenerator>(smallSequence(Scenario::Smooth, 7, 40));
        db_ = std::make_unique<ImageTargetDatabase>();
        db_->add("page", gen_->master(), gen_->pageWidthMetres() * 1000);
    }
    static void TearDownTestSuite() {
        db_.reset();
        gen_.reset();
    }
    static std::unique_ptr<SequenceGenerator> gen_;
    static std::unique_ptr<ImageTargetDatabase> db_;
};
std::unique_ptr<SequenceGenerator> TrackerOnSequence::gen_;
std::unique_ptr<ImageTargetDatabase> TrackerOnSequence::db_;

TEST_F(TrackerOnSequence, FindsTheColouredPageInTheFirstFrame) {
    PlanarTracker tracker(*db_, gen_->intrinsics());
    cv::Mat frame;
    const FrameTruth truth = gen_->render(0, frame);
    const auto obs = tracker.process(frame, truth.timestamp);
    ASSERT_EQ(obs.size(), 1u);
    EXPECT_EQ(obs[0].id, 0);
    EXPECT_EQ(obs[0].name, "page");
    EXPECT_TRUE(tracker.lastStats().detectionRan);
    EXPECT_LT(maxCornerDistance(obs[0].corners, truth.pages[0].corners), 1.5);
}

// Through the whole sequence: every frame tracked, sub-pixel corners, and the pose puts the
// page's corner objects on the reported corners and on the true ones.
TEST_F(TrackerOnSequence, FollowsThePageWithAPoseThatProjectsOntoItsCorners) {
    PlanarTracker tracker(*db_, gen_->intrinsics());
    TrackingScore score;
    const auto local = db_->target(0).geometry().localCorners();
    cv::Mat frame;
    int detections = 0;
    for (int i = 0; i < gen_->frameCount(); ++i) {
        const FrameTruth truth = gen_->render(i, frame);
        const auto obs = tracker.process(frame, truth.timestamp);
        detections += tracker.lastStats().detectionRan;
        score.add(truth.pages[0], cornersOf(obs));
        if (obs.empty()) continue;
        std::array<cv::Point2d, 4> projected;
        for (int c = 0; c < 4; ++c) projected[size_t(c)] = engineProject(obs[0].pose, gen_->intrinsics(), local[size_t(c)]);
        EXPECT_LT(maxCornerDistance(projected, obs[0].corners), 1.0) << "frame " << i;
        EXPECT_LT(maxCornerDistance(projected, truth.pages[0].corners), 2.0) << "frame " << i;
    }
    EXPECT_EQ(score.trackedFrames(), gen_->frameCount());
    EXPECT_LT(score.medianError(), 0.6);
    EXPECT_EQ(score.shareWithin(3), 1.0);
    EXPECT_EQ(detections, 1) << "a followed page needs no new detection";
}

TEST_F(TrackerOnSequence, ResetForgetsTheTrack) {
    PlanarTracker tracker(*db_, gen_->intrinsics());
    cv::Mat frame;
    (void)gen_->render(3, frame);
    ASSERT_EQ(tracker.process(frame, 0).size(), 1u);
    ASSERT_EQ(tracker.process(frame, 0).size(), 1u);
    EXPECT_FALSE(tracker.lastStats().detectionRan);
    tracker.reset();
    ASSERT_EQ(tracker.process(frame, 0).size(), 1u);
    EXPECT_TRUE(tracker.lastStats().detectionRan);
}

TEST_F(TrackerOnSequence, WorkerThreadDetectionIsTakenUpOnTheCallersThread) {
    PlanarTracker tracker(*db_, gen_->intrinsics(), PlanarTracker::Options{true});
    cv::Mat frame;
    int i = 0, foundAt = -1;
    // Frames keep coming while the worker detects; give it up to a few seconds of them.
    for (int tries = 0; tries < 300 && foundAt < 0; ++tries) {
        const FrameTruth truth = gen_->render(i, frame);
        const auto obs = tracker.process(frame, truth.timestamp);
        EXPECT_FALSE(tracker.lastStats().detectionRan);
        if (!obs.empty()) {
            foundAt = i;
            EXPECT_LT(maxCornerDistance(obs[0].corners, truth.pages[0].corners), 1.5);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            if (tries % 3 == 2 && i + 1 < gen_->frameCount()) ++i;
        }
    }
    EXPECT_GE(foundAt, 0);
}

TEST_F(TrackerOnSequence, WorkerStopsCleanlyWithAJobPending) {
    auto tracker = std::make_unique<PlanarTracker>(*db_, gen_->intrinsics(), PlanarTracker::Options{true});
    cv::Mat frame;
    (void)gen_->render(0, frame);
    (void)tracker->process(frame, 0);
    tracker.reset();  // joins the worker mid-detection: fails by hanging, crashing or leaking
}

TEST(Tracker, NoFalsePositivesWithoutThePage) {
    // The desk holds other pages of the same style and clutter, but not this one.
    SequenceOptions o = smallSequence(Scenario::Empty, 5, 12);
    SequenceGenerator gen(o);
    ImageTargetDatabase db;
    db.add("page", gen.master(), 210);
    PlanarTracker tracker(db, gen.intrinsics());
    cv::Mat frame;
    for (int i = 0; i < gen.frameCount(); ++i) {
        const FrameTruth truth = gen.render(i, frame);
        EXPECT_TRUE(tracker.process(frame, truth.timestamp).empty()) << "frame " << i;
    }
    // A different page filling the picture, and flat or noisy pictures.
    const cv::Mat other = PageColourer::colour(LineArtGenerator::generate(99, {620, 877}), 4);
    cv::Mat filled;
    cv::warpPerspective(other, filled, cv::getPerspectiveTransform(std::vector<cv::Point2f>{{0, 0}, {620, 0}, {620, 877}, {0, 877}},
                                                                   std::vector<cv::Point2f>{{180, 10}, {470, 20}, {460, 350}, {170, 340}}),
                        {640, 360}, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(90, 120, 150));
    cv::Mat noise(360, 640, CV_8UC3);
    cv::RNG(3).fill(noise, cv::RNG::UNIFORM, 0, 256);
    for (const cv::Mat& pic : {filled, noise, cv::Mat(360, 640, CV_8UC3, cv::Scalar::all(255)), cv::Mat(360, 640, CV_8UC3, cv::Scalar::all(0))})
        EXPECT_TRUE(tracker.process(pic, 0).empty());
}

// Pages coloured in different ways are found in their first frame.
struct ColouringCase {
    const char* name;
    bool coloured;
    PageColourer::Style style;
};

void PrintTo(const ColouringCase& c, std::ostream* os) { *os << c.name; }

class TrackerColourings : public ::testing::TestWithParam<ColouringCase> {};

TEST_P(TrackerColourings, FoundInTheFirstFrame) {
    const ColouringCase& c = GetParam();
    const cv::Mat master = LineArtGenerator::generate(21);
    SequenceOptions o = smallSequence(Scenario::Smooth, 21, 3);
    GeneratedPage page;
    page.master = master;
    page.appearance = c.coloured ? PageColourer::colour(master, 5, c.style) : master;
    o.pages.push_back(page);
    SequenceGenerator gen(o);
    ImageTargetDatabase db;
    db.add("page", master, 210);
    PlanarTracker tracker(db, gen.intrinsics());
    cv::Mat frame;
    const FrameTruth truth = gen.render(0, frame);
    const auto got = cornersOf(tracker.process(frame, 0));
    ASSERT_TRUE(got.has_value()) << c.name;
    EXPECT_LT(maxCornerDistance(*got, truth.pages[0].corners), 1.5) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Styles, TrackerColourings,
                         ::testing::Values(ColouringCase{"plain", false, {}}, ColouringCase{"crayon", true, {}},
                                           ColouringCase{"everythingDark", true, {1.0, 0.8, 12, 3.0}},
                                           ColouringCase{"scribbledOver", true, {0.9, 0.15, 30, 6.0}}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(Tracker, SeveralTargetsAtOnce) {
    SequenceOptions o = smallSequence(Scenario::Smooth, 13, 2);
    o.hfovDeg = 75;
    for (int i = 0; i < 2; ++i) {
        GeneratedPage p;
        p.master = LineArtGenerator::generate(40 + i, {620, 877});
        p.centre = {i == 0 ? -0.115 : 0.115, 0};
        o.pages.push_back(p);
    }
    SequenceGenerator gen(o);
    ImageTargetDatabase db;
    db.add("left", gen.master(0), 210);
    db.add("right", gen.master(1), 210);
    PlanarTracker tracker(db, gen.intrinsics());
    cv::Mat frame;
    const FrameTruth truth = gen.render(0, frame);
    ASSERT_GE(truth.pages[0].visibleShare, 0.9);
    ASSERT_GE(truth.pages[1].visibleShare, 0.9);
    const auto obs = tracker.process(frame, 0);
    ASSERT_EQ(obs.size(), 2u);
    for (int id = 0; id < 2; ++id) {
        const auto got = cornersOf(obs, id);
        ASSERT_TRUE(got.has_value()) << id;
        EXPECT_LT(maxCornerDistance(*got, truth.pages[size_t(id)].corners), 1.5) << id;
    }
    EXPECT_EQ(obs[0].name, "left");
}

}  // namespace

// The camera swings off the page and back, smearing the picture on the way: the page is
// found again while it is still coming back into view, where the desk's motion carried it.
TEST(Tracker, APageThatLeftIsFoundAgainWhileComingBack) {
    SequenceOptions o = smallSequence(Scenario::Scripted, 17, 60);
    o.exposure = 0.4;
    o.cameraPath = {{0.0, 0.55, 15, 90, 0, 0, 0}, {0.25, 0.55, 15, 90, 0, 0, 0}, {0.5, 0.55, 15, 90, 0, 0.5, 0},
                    {0.6, 0.55, 15, 90, 0, 0.5, 0}, {0.85, 0.55, 15, 90, 0, 0, 0}, {1.0, 0.55, 15, 90, 0, 0, 0}};
    SequenceGenerator gen(o);
    ImageTargetDatabase db;
    db.add("page", gen.master(), gen.pageWidthMetres() * 1000);
    PlanarTracker tracker(db, gen.intrinsics());
    cv::Mat frame;
    bool left = false;
    int backAt = -1, foundAt = -1;
    for (int i = 0; i < gen.frameCount() && foundAt < 0; ++i) {
        const FrameTruth truth = gen.render(i, frame);
        const auto got = cornersOf(tracker.process(frame, truth.timestamp));
        const double visible = truth.pages[0].visibleShare;
        if (i == 0) {
            ASSERT_TRUE(got.has_value());
        }
        if (visible == 0) {
            left = true;
            EXPECT_FALSE(got.has_value()) << "frame " << i;
        }
        if (!left) continue;
        if (backAt < 0 && visible >= 0.3) backAt = i;
        if (got && visible > 0) {
            foundAt = i;
            EXPECT_LT(TrackingScore::cornerRms(*got, truth.pages[0].corners), 5.0) << "frame " << i;
            EXPECT_LT(visible, 0.9) << "found only once nearly whole, frame " << i;
        }
    }
    ASSERT_TRUE(left) << "the path leaves the page";
    ASSERT_GE(backAt, 0);
    EXPECT_GE(foundAt, 0);
    EXPECT_LE(foundAt, backAt + 1) << "30 % back in view at frame " << backAt;
}

// The camera starts on the desk beside the page and pans onto it: the page is found in the
// first frame that shows 30 % of it (only a strip of it is in view there), not once more shows.
TEST(Tracker, APageComingIntoViewIsFoundWhileOnlyAStripOfItShows) {
    // Full size: a strip of a page in a small picture holds too few features to find it by.
    SequenceOptions o = smallSequence(Scenario::Enter, 4, 300);
    o.size = {1280, 720};
    o.pixelsPerMetre = 4000;
    SequenceGenerator gen(o);
    ImageTargetDatabase db;
    db.add("page", gen.master(), gen.pageWidthMetres() * 1000);
    PlanarTracker tracker(db, gen.intrinsics());
    cv::Mat frame;
    int inAt = -1, foundAt = -1;
    // Until the page is found and 30 % of it shows (it may be found with less in view).
    for (int i = 0; i < 60 && (foundAt < 0 || inAt < 0); ++i) {
        const FrameTruth truth = gen.render(i, frame);
        const auto got = cornersOf(tracker.process(frame, truth.timestamp));
        const double visible = truth.pages[0].visibleShare;
        if (i == 0) {
            ASSERT_EQ(visible, 0) << "the path starts beside the page";
        }
        if (inAt < 0 && visible >= 0.3) inAt = i;
        if (got && foundAt < 0) {
            foundAt = i;
            EXPECT_GT(visible, 0) << "frame " << i;
            EXPECT_LT(TrackingScore::cornerRms(*got, truth.pages[0].corners), 10.0) << "frame " << i << ", " << visible * 100 << " % in view";
        }
    }
    ASSERT_GE(inAt, 0) << "the path comes onto the page";
    EXPECT_GE(foundAt, 0);
    EXPECT_LE(foundAt, inAt) << "30 % in view at frame " << inAt;
}

// Pages swung out of the picture and back at over 40 px a frame, under streaks of 13 and 36 px:
// each is found again in the first frame that shows 30 % of it. The desk's motion carries the
// lost page a frame's motion off (house), or its smeared strip spans little of it (whip pan).
struct FastComeback {
    const char* name;
    Scenario scenario;
    std::uint64_t seed;
    bool house;  // the bundled page, coloured by the simulator; else a generated one
    int from;    // a frame in which the page is wholly in view, before it leaves
    int until;   // by then it has come back
};

void PrintTo(const FastComeback& c, std::ostream* os) { *os << c.name; }

class TrackerFastComebacks : public ::testing::TestWithParam<FastComeback> {};

TEST_P(TrackerFastComebacks, FoundInTheFirstFrameWithThirtyPercentBack) {
    const FastComeback& c = GetParam();
    SequenceOptions o;
    o.scenario = c.scenario;
    o.seed = c.seed;
    o.frames = 300;
    o.size = {1280, 720};
    if (c.house) {
        GeneratedPage page;
        page.master = cv::imread((std::filesystem::path(PAGEPOP_SOURCE_DIR) / "assets/pages/house/print_master.png").string(), cv::IMREAD_COLOR);
        ASSERT_FALSE(page.master.empty());
        page.widthMetres = 0.148;
        page.appearance = ColouringSimulator().colour(page.master, c.seed);
        o.pages.push_back(page);
    }
    SequenceGenerator gen(o);
    ImageTargetDatabase db;
    db.add("page", gen.master(), gen.pageWidthMetres() * 1000);
    PlanarTracker tracker(db, gen.intrinsics());
    cv::Mat frame;
    bool left = false;
    int backAt = -1;
    for (int i = c.from; i <= c.until && backAt < 0; ++i) {
        const FrameTruth truth = gen.render(i, frame);
        const auto got = cornersOf(tracker.process(frame, truth.timestamp));
        const double visible = truth.pages[0].visibleShare;
        if (i == c.from) {
            ASSERT_TRUE(got.has_value()) << "found at frame " << i;
        }
        left = left || visible < 0.2;
        if (!left || visible < 0.3) continue;
        backAt = i;
        ASSERT_TRUE(got.has_value()) << "not found at frame " << i << ", " << visible * 100 << " % in view";
        EXPECT_LT(TrackingScore::cornerRms(*got, truth.pages[0].corners), 5.0) << "frame " << i;
    }
    ASSERT_TRUE(left) << "the path takes the page out of view";
    EXPECT_GE(backAt, 0) << "the path brings it back by frame " << c.until;
}

INSTANTIATE_TEST_SUITE_P(Swings, TrackerFastComebacks,
                         ::testing::Values(FastComeback{"HouseCarriedAFrameOff", Scenario::Hard, 7, true, 150, 190},
                                           FastComeback{"WhipPanStrip", Scenario::Whip, 10, false, 190, 220}),
                         [](const ::testing::TestParamInfo<FastComeback>& p) { return std::string(p.param.name); });

// One of the benchmark's sequences (full size, 300 frames), with its page as the one target.
struct BenchSequence {
    BenchSequence(Scenario scenario, std::uint64_t seed) : gen(options(scenario, seed)) {
        db.add("page", gen.master(), gen.pageWidthMetres() * 1000);
    }
    static SequenceOptions options(Scenario scenario, std::uint64_t seed) {
        SequenceOptions o;
        o.scenario = scenario;
        o.seed = seed;
        o.frames = 300;
        o.size = {1280, 720};
        return o;
    }
    SequenceGenerator gen;
    ImageTargetDatabase db;
};

// A whip pan starting from rest: the picture's motion jumps within the frame, so the streak
// the last frames' motion predicts is a third of the one drawn. The page stays followed, and
// within 5 px, in every frame it is wholly in view until the swing has carried it off.
TEST(Tracker, AWhipPanIsFollowedAsItStarts) {
    BenchSequence seq(Scenario::Whip, 10);
    SequenceGenerator& gen = seq.gen;
    PlanarTracker tracker(seq.db, gen.intrinsics());
    cv::Mat frame;
    int checked = 0;
    double longest = 0;
    for (int i = 70; i < 90; ++i) {
        const FrameTruth truth = gen.render(i, frame);
        const auto got = cornersOf(tracker.process(frame, truth.timestamp));
        if (i == 76) {
            ASSERT_TRUE(got.has_value()) << "found at rest";
        }
        if (i < 76) continue;
        if (truth.pages[0].visibleShare < 0.95) continue;
        longest = std::max(longest, cv::norm(truth.streak));
        ++checked;
        ASSERT_TRUE(got.has_value()) << "lost in frame " << i << ", streak " << cv::norm(truth.streak) << " px";
        EXPECT_LT(TrackingScore::cornerRms(*got, truth.pages[0].corners), 5.0) << "frame " << i << ", streak " << cv::norm(truth.streak) << " px";
    }
    EXPECT_GE(checked, 9);
    EXPECT_GT(longest, 30) << "the swing is under way while the page is still wholly in view";
}

// Whip pans carrying the page out of the picture at 60-130 px a frame: a pose fitted to the
// smeared sliver still in view bends (it was 20-300 px off at the far corners in the frames
// before the page left). Whatever is reported while the page goes is within 20 px.
TEST(Tracker, APageSwungOutOfViewIsNeverReportedFarOff) {
    BenchSequence seq(Scenario::Whip, 10);
    SequenceGenerator& gen = seq.gen;
    for (const auto& [from, until] : {std::pair{76, 94}, std::pair{190, 236}}) {
        PlanarTracker tracker(seq.db, gen.intrinsics());
        cv::Mat frame;
        int slivers = 0;
        for (int i = from; i < until; ++i) {
            const FrameTruth truth = gen.render(i, frame);
            const auto got = cornersOf(tracker.process(frame, truth.timestamp));
            const PageTruth& pt = truth.pages[0];
            if (i == from + 2) {
                ASSERT_TRUE(got.has_value()) << "found at frame " << i;
            }
            slivers += pt.visibleShare > 0 && pt.visibleShare < 0.25;
            if (got && pt.visibleShare > 0) {
                EXPECT_LT(TrackingScore::cornerRms(*got, pt.corners), 20.0) << "frame " << i << ", " << pt.visibleShare * 100 << " % in view";
            }
        }
        EXPECT_GE(slivers, 2) << "the swing from frame " << from << " carries the page out";
    }
}

// A generated page panned onto from outside the picture at 34 px a frame (exposure 0.3, a 10 px
// streak): found in the first frame that shows 30 % of it, not once two thirds show. Its strip
// holds 1-3 true matches by the usual ratio test; against the master's edge band alone, with a
// looser one, enough for a similarity that the check confirms.
TEST(Tracker, APageFirstPannedInSmearedIsFoundWithThirtyPercentInView) {
    BenchSequence seq(Scenario::PanIn, 8);
    SequenceGenerator& gen = seq.gen;
    PlanarTracker tracker(seq.db, gen.intrinsics());
    cv::Mat frame;
    int inAt = -1;
    for (int i = 0; i < 40 && inAt < 0; ++i) {
        const FrameTruth truth = gen.render(i, frame);
        const auto got = cornersOf(tracker.process(frame, truth.timestamp));
        const double visible = truth.pages[0].visibleShare;
        if (visible == 0) {
            EXPECT_FALSE(got.has_value()) << "frame " << i;
        }
        if (visible < 0.3) continue;
        inAt = i;
        ASSERT_TRUE(got.has_value()) << "not found at frame " << i << ", " << visible * 100 << " % in view";
        EXPECT_LT(TrackingScore::cornerRms(*got, truth.pages[0].corners), 5.0) << "frame " << i;
    }
    ASSERT_GE(inAt, 5) << "the pan brings the page in from out of view";
}

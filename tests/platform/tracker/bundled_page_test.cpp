#include "support/ArTestSupport.hpp"
#include "content/ColouringSimulator.hpp"
#include "platform/tracker/BrightestChannel.hpp"
#include "platform/tracker/Homography.hpp"
#include "platform/tracker/ImageTargetDatabase.hpp"
#include "platform/tracker/PlanarTracker.hpp"
#include "platform/tracker/TargetDetector.hpp"
#include "content/TrackingScore.hpp"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <optional>

using namespace pagepop::platform;
using namespace pagepop::platform::testing;

namespace {

const std::filesystem::path kHousePng = std::filesystem::path(PAGEPOP_SOURCE_DIR) / "assets/pages/house/print_master.png";

// The bundled page panned onto from each side in turn (the benchmark's house-panin sequence).
SequenceOptions housePannedIn(const cv::Mat& master) {
    SequenceOptions o;
    o.scenario = Scenario::PanIn;
    o.seed = 9;
    o.frames = 300;
    o.size = {1280, 720};
    GeneratedPage page;
    page.master = master;
    page.widthMetres = 0.148;
    page.appearance = ColouringSimulator().colour(master, 9);
    o.pages.push_back(page);
    return o;
}

// That pan, with the page as the one target.
class HousePan : public ::testing::Test {
protected:
    void SetUp() override {
        const cv::Mat master = cv::imread(kHousePng.string(), cv::IMREAD_COLOR);
        ASSERT_FALSE(master.empty()) << kHousePng;
        gen.emplace(housePannedIn(master));
        db.add("house", kHousePng, 148);
    }
    std::optional<SequenceGenerator> gen;
    ImageTargetDatabase db;
};

// The page the app ships, coloured by the content tools' simulator, followed through a short
// hand-held sequence (its brick walls repeat, which a patch search can mistake).
TEST(BundledPage, HouseIsFoundAndFollowed) {
    const cv::Mat master = cv::imread(kHousePng.string(), cv::IMREAD_COLOR);
    ASSERT_FALSE(master.empty()) << kHousePng;
    SequenceOptions o = smallSequence(Scenario::Smooth, 31, 16);
    GeneratedPage page;
    page.master = master;
    page.widthMetres = 0.148;
    page.appearance = ColouringSimulator().colour(master, 31);
    o.pages.push_back(page);
    o.hfovDeg = 50;
    SequenceGenerator gen(o);
    ImageTargetDatabase db;
    db.add("house", kHousePng, 148);
    PlanarTracker tracker(db, gen.intrinsics());
    TrackingScore score;
    cv::Mat frame;
    for (int i = 0; i < gen.frameCount(); ++i) {
        const FrameTruth truth = gen.render(i, frame);
        const auto obs = tracker.process(frame, truth.timestamp);
        score.add(truth.pages[0], obs.empty() ? std::nullopt : std::optional(obs[0].corners));
        if (i == 0) {
            ASSERT_EQ(obs.size(), 1u);
            EXPECT_EQ(obs[0].name, "house");
        }
    }
    EXPECT_EQ(score.trackedFrames(), gen.frameCount());
    EXPECT_LT(score.medianError(), 0.7);
    EXPECT_EQ(score.shareWithin(3), 1.0);
}

// The same page panned into view at full size, about 35 px a frame with a short exposure: it
// is found by the time it is wholly in view (its streak, guessed at first from the usual
// exposure, was too long for the check until the pan slowed), and once found it is kept, within
// 5 px, in every frame it is (nearly) wholly in view (it used to be dropped in the frame after).
TEST_F(HousePan, HousePannedIntoViewIsFoundAndKept) {
    PlanarTracker tracker(db, gen->intrinsics());
    cv::Mat frame;
    int foundAt = -1, wholeAt = -1, kept = 0;
    for (int i = 0; i < 60; ++i) {
        const FrameTruth truth = gen->render(i, frame);
        const auto obs = tracker.process(frame, truth.timestamp);
        if (foundAt < 0 && !obs.empty()) foundAt = i;
        if (wholeAt < 0 && truth.pages[0].visibleShare >= 0.95) wholeAt = i;
        if (foundAt < 0 || truth.pages[0].visibleShare < 0.95) continue;
        ASSERT_FALSE(obs.empty()) << "lost in frame " << i << ", found in frame " << foundAt;
        EXPECT_LT(TrackingScore::cornerRms(obs[0].corners, truth.pages[0].corners), 5.0) << "frame " << i;
        ++kept;
    }
    ASSERT_GE(foundAt, 0) << "never found";
    EXPECT_LE(foundAt, wholeAt);
    EXPECT_GE(kept, 15) << "found in frame " << foundAt;
}

// The same pan, frame by frame from the start: the page comes in for the first time, smeared by
// about 10 px, and is found in the first frame that shows 30 % of it (it was found only once 84 %
// showed: the half-size picture holds too few true matches of a smeared strip).
TEST_F(HousePan, HousePannedIntoViewIsFoundWithThirtyPercentInView) {
    PlanarTracker tracker(db, gen->intrinsics());
    cv::Mat frame;
    int inAt = -1;
    for (int i = 0; i < 40 && inAt < 0; ++i) {
        const FrameTruth truth = gen->render(i, frame);
        const auto obs = tracker.process(frame, truth.timestamp);
        const double visible = truth.pages[0].visibleShare;
        if (visible == 0) {
            EXPECT_TRUE(obs.empty()) << "frame " << i;
        }
        if (visible < 0.3) continue;
        inAt = i;
        ASSERT_EQ(obs.size(), 1u) << "not found at frame " << i << ", " << visible * 100 << " % in view";
        EXPECT_LT(TrackingScore::cornerRms(obs[0].corners, truth.pages[0].corners), 5.0) << "frame " << i;
    }
    ASSERT_GE(inAt, 0) << "the pan brings the page in";
    EXPECT_GE(inAt, 5) << "the page comes in from out of view";
}

// The detector's look at the side of a pan where new content comes in, on the frame above
// (the page 39 % in, smeared by 10 px): a rough candidate whose corners in the picture lie near
// the truth, none from the other side, none for a target not wanted.
TEST_F(HousePan, EnteringSideOfAPanGivesARoughCandidate) {
    cv::Mat frame, grey;
    const FrameTruth truth = gen->render(22, frame);
    ASSERT_GT(truth.pages[0].visibleShare, 0.3);
    ASSERT_LT(truth.streak.x, -8) << "the desk moves left: the page comes in on the right";
    brightestChannel(frame, grey);
    TargetDetector detector(db);
    const cv::Rect right(frame.cols * 3 / 5, 0, frame.cols - frame.cols * 3 / 5, frame.rows), left(0, 0, frame.cols * 2 / 5, frame.rows);

    const auto found = detector.detectEntering(grey, {true}, right);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0].rough);
    const auto corners = Homography::apply(found[0].H, db.target(0).geometry().masterCorners());
    for (const size_t c : {size_t(0), size_t(3)})  // the left corners, in the picture
        EXPECT_LT(cv::norm(corners[c] - truth.pages[0].corners[c]), 12.0) << "corner " << c;

    EXPECT_TRUE(detector.detectEntering(grey, {true}, left).empty()) << "the side without the page";
    EXPECT_TRUE(detector.detectEntering(grey, {false}, right).empty()) << "not wanted";
    EXPECT_TRUE(detector.detectEntering(grey, {true}, cv::Rect(frame.cols, 0, 100, frame.rows)).empty()) << "a strip outside the picture";
}

// Later in the same pan the page leaves over the top edge at about 35 px a frame: in the frame
// where a third of it still shows, the flow of its own points fails (most are about to leave),
// and the desk's motion carries it on instead; it stays followed (it used to be dropped there).
TEST_F(HousePan, HouseLeavingFastIsFollowedWhileAThirdShows) {
    PlanarTracker tracker(db, gen->intrinsics());
    cv::Mat frame;
    int followed = 0;
    double least = 1;
    for (int i = 205; i <= 227; ++i) {
        const FrameTruth truth = gen->render(i, frame);
        const auto obs = tracker.process(frame, truth.timestamp);
        const double visible = truth.pages[0].visibleShare;
        if (i == 205) {
            ASSERT_EQ(visible, 1.0) << "wholly in view at the start";
        }
        if (visible < 0.3) continue;
        least = std::min(least, visible);
        ASSERT_EQ(obs.size(), 1u) << "lost at frame " << i << ", " << visible * 100 << " % in view";
        EXPECT_LT(TrackingScore::cornerRms(obs[0].corners, truth.pages[0].corners), 5.0) << "frame " << i;
        ++followed;
    }
    EXPECT_LT(least, 0.4) << "the page leaves";
    EXPECT_GE(followed, 20);
}

}  // namespace

#include "support/ArTestSupport.hpp"
#include "content/ColouringSimulator.hpp"
#include "platform/tracker/ImageTargetDatabase.hpp"
#include "platform/tracker/PlanarTracker.hpp"
#include "content/TrackingScore.hpp"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

using namespace pagepop::platform;
using namespace pagepop::platform::testing;

namespace {

// The page the app ships, coloured by the content tools' simulator, followed through a short
// hand-held sequence (its brick walls repeat, which a patch search can mistake).
TEST(BundledPage, HouseIsFoundAndFollowed) {
    const auto png = std::filesystem::path(PAGEPOP_SOURCE_DIR) / "assets/pages/house/print_master.png";
    const cv::Mat master = cv::imread(png.string(), cv::IMREAD_COLOR);
    ASSERT_FALSE(master.empty()) << png;
    SequenceOptions o = smallSequence(Scenario::Smooth, 31, 16);
    GeneratedPage page;
    page.master = master;
    page.widthMetres = 0.148;
    page.appearance = ColouringSimulator().colour(master, 31);
    o.pages.push_back(page);
    o.hfovDeg = 50;
    SequenceGenerator gen(o);
    ImageTargetDatabase db;
    db.add("house", png, 148);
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
TEST(BundledPage, HousePannedIntoViewIsFoundAndKept) {
    const auto png = std::filesystem::path(PAGEPOP_SOURCE_DIR) / "assets/pages/house/print_master.png";
    const cv::Mat master = cv::imread(png.string(), cv::IMREAD_COLOR);
    ASSERT_FALSE(master.empty()) << png;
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
    SequenceGenerator gen(o);
    ImageTargetDatabase db;
    db.add("house", png, 148);
    PlanarTracker tracker(db, gen.intrinsics());
    cv::Mat frame;
    int foundAt = -1, wholeAt = -1, kept = 0;
    for (int i = 0; i < 60; ++i) {
        const FrameTruth truth = gen.render(i, frame);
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

}  // namespace

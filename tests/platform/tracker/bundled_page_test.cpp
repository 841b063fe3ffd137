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

}  // namespace

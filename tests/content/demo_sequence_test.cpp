#include <gtest/gtest.h>

#include <limits>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "content/DemoSequence.hpp"
#include "content/SequenceGenerator.hpp"

namespace pagepop::app {
namespace {

using platform::CameraKey;
using platform::Scenario;
using platform::SequenceGenerator;
using platform::SequenceOptions;

SequenceOptions scripted(std::vector<CameraKey> path) {
    SequenceOptions o;
    o.scenario = Scenario::Scripted;
    o.frames = 10;
    o.size = {320, 180};
    o.pixelsPerMetre = 500;
    o.cameraPath = std::move(path);
    return o;
}

TEST(ScriptedSequence, NeedsTwoKeysInOrder) {
    CameraKey a, b;
    a.at = 0;
    b.at = 1;
    EXPECT_THROW(SequenceGenerator(scripted({})), std::invalid_argument);
    EXPECT_THROW(SequenceGenerator(scripted({a})), std::invalid_argument);
    EXPECT_THROW(SequenceGenerator(scripted({b, a})), std::invalid_argument);
    EXPECT_THROW(SequenceGenerator(scripted({a, a})), std::invalid_argument);
    EXPECT_NO_THROW(SequenceGenerator(scripted({a, b})));
    EXPECT_EQ(platform::scenarioFromName("scripted"), Scenario::Scripted);
}

TEST(ScriptedSequence, CameraLooksWhereThePathSays) {
    // Straight down on the page's centre, then on a point 5 cm to its right.
    CameraKey centre, right;
    centre.at = 0;
    centre.tiltDeg = 0;
    right = centre;
    right.at = 1;
    right.x = 0.05;
    const SequenceGenerator g(scripted({centre, right}));
    auto middle = [](const platform::PageTruth& t) {
        cv::Point2d m;
        for (const auto& c : t.corners) m += c * 0.25;
        return m;
    };
    const cv::Point2d first = middle(g.truth(0).pages.front()), last = middle(g.truth(9).pages.front());
    EXPECT_NEAR(first.x, 159.5, 1.5);
    EXPECT_NEAR(first.y, 89.5, 1.5);
    EXPECT_LT(last.x, first.x - 20) << "looking further right puts the page further left";
}

// The demo's story, read from the ground truth: partly in view, wholly in view by the
// capture time and from then on, upside down in the camera's picture until the camera has gone
// round to the page's bottom edge.
TEST(DemoSequence, PageComesIntoViewThenStays) {
    const cv::Mat master = cv::imread(std::string(PAGEPOP_SOURCE_DIR) + "/assets/pages/house/print_master.png");
    ASSERT_FALSE(master.empty());
    DemoSequence::Options o;
    SequenceOptions s = DemoSequence::make(master, master, 0.148, o);
    s.pixelsPerMetre = 400;  // the truth does not depend on the desk's detail
    const SequenceGenerator g(s);
    const int wholly = static_cast<int>(DemoSequence::kWhollyInViewBy * o.fps);
    const auto first = g.truth(0).pages.front();
    EXPECT_GT(first.visibleShare, 0.3);
    EXPECT_LT(first.visibleShare, 0.9);
    for (int i = wholly; i < g.frameCount(); ++i) {
        const platform::FrameTruth t = g.truth(i);
        for (const cv::Point2d& c : t.pages.front().corners)
            ASSERT_TRUE(c.x > -0.5 && c.x < o.size.width - 0.5 && c.y > -0.5 && c.y < o.size.height - 0.5)
                << "frame " << i << " corner " << c;
    }
    const auto held = g.truth(wholly).pages.front();
    EXPECT_GT(held.corners[0].y, held.corners[2].y) << "top-left below bottom-right: upside down";
    EXPECT_GT(held.corners[0].x, held.corners[2].x);
    const auto last = g.truth(g.frameCount() - 1).pages.front();
    EXPECT_LT(last.corners[0].y, last.corners[3].y) << "in the end seen from the bottom edge: upright";
    EXPECT_LT(last.corners[1].y, last.corners[2].y);
    EXPECT_LT(last.corners[0].x, last.corners[1].x);
    EXPECT_THROW((void)DemoSequence::make(master, cv::Mat(), 0.148, o), std::invalid_argument);
}

// The demo's desk lies turned with its page: the app shows the camera picture turned by half a
// turn while scanning, and the desk must read the right way up there as the page does. The
// pencil lies to the right of the page as the page reads, and the page itself is where it was.
TEST(DemoSequence, TheDeskIsTurnedWithThePage) {
    const cv::Mat master = cv::imread(std::string(PAGEPOP_SOURCE_DIR) + "/assets/pages/house/print_master.png");
    ASSERT_FALSE(master.empty());
    DemoSequence::Options o;
    o.size = {640, 360};
    SequenceOptions s = DemoSequence::make(master, master, 0.148, o);
    s.pixelsPerMetre = 1000;
    EXPECT_TRUE(s.deskTurnsWithPage);
    const int held = static_cast<int>(3.5 * o.fps);
    // Where the yellow pencil lies, in the page's own frame: 0..1 from its left edge to its right.
    auto pencilAcrossThePage = [&](const SequenceOptions& options, platform::PageTruth& truth) {
        const SequenceGenerator g(options);
        cv::Mat frame;
        truth = g.render(held, frame).pages.front();
        cv::Mat yellow;
        cv::inRange(frame, cv::Scalar(0, 170, 220), cv::Scalar(110, 255, 255), yellow);
        const cv::Moments m = cv::moments(yellow, true);
        if (m.m00 < 50) return std::numeric_limits<double>::quiet_NaN();
        const std::vector<cv::Point2f> from(truth.corners.begin(), truth.corners.end());
        const std::vector<cv::Point2f> to{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        std::vector<cv::Point2f> at{{float(m.m10 / m.m00), float(m.m01 / m.m00)}}, out;
        cv::perspectiveTransform(at, out, cv::getPerspectiveTransform(from, to));
        return double(out[0].x);
    };
    platform::PageTruth turned, asDrawn;
    EXPECT_GT(pencilAcrossThePage(s, turned), 1.0) << "right of the page";
    s.deskTurnsWithPage = false;
    EXPECT_LT(pencilAcrossThePage(s, asDrawn), 0.0) << "as drawn, the half-turned page has it on its left";
    for (int i = 0; i < 4; ++i) EXPECT_EQ(turned.corners[i], asDrawn.corners[i]) << "the page lies where it did";
}

}  // namespace
}  // namespace pagepop::app

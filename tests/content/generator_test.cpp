/*
 * Tests the generators that make synthetic camera sequences, line art and coloured pages, and the
 * score that judges a tracker against their ground truth. Most sequence tests render or query
 * single frames and compare the picture with the FrameTruth returned for it, either by
 * straightening the page with the true corners or by measuring motion between neighbouring frames.
 * Expected values for the score come from a small hand-made list of reports. Randomness is fixed
 * by seeds, so equal options must give equal pixels.
 */
#include "support/ArTestSupport.hpp"
#include "platform/tracker/BrightestChannel.hpp"
#include "content/LineArtGenerator.hpp"
#include "content/PageColourer.hpp"
#include "platform/tracker/PageGeometry.hpp"
#include "content/TrackingScore.hpp"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

using namespace pagepop::platform;
using namespace pagepop::platform::testing;

namespace {

// Correlation of the picture, straightened with the given corners, against the master's lines.
double alignment(const cv::Mat& frame, const cv::Mat& master, const std::array<cv::Point2d, 4>& corners) {
    const PageGeometry g(master.cols, master.rows, 0.21);
    std::vector<cv::Point2f> from, to;
    // Corners are paired by index, so both arrays must list them in the same order; a different
    // starting corner would straighten the page turned or mirrored.
    for (int i = 0; i < 4; ++i) from.emplace_back(g.masterCorners()[size_t(i)]), to.emplace_back(corners[size_t(i)]);
    cv::Mat flat, a, b, score;
    // The transform runs from master to picture coordinates. That is the direction in which
    // warpPerspective looks up source pixels, and WARP_INVERSE_MAP tells it to use the matrix as
    // given instead of inverting it first.
    cv::warpPerspective(frame, flat, cv::getPerspectiveTransform(from, to), master.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP);
    brightestChannel(flat, a);
    brightestChannel(master, b);
    // A tenth is cut off each side, so the desk around the page and the page's own edge do not
    // affect the score. A master 620 wide is compared over 496 columns starting at 62.
    const cv::Rect inner(master.cols / 10, master.rows / 10, master.cols * 8 / 10, master.rows * 8 / 10);
    cv::GaussianBlur(a(inner), a, cv::Size(), 2);
    cv::GaussianBlur(b(inner), b, cv::Size(), 2);
    // Both images have the same size, so there is just one position to try and the result is a
    // single coefficient, at most 1 for a perfect match.
    cv::matchTemplate(a, b, score, cv::TM_CCOEFF_NORMED);
    return score.at<float>(0, 0);
}

TEST(SequenceGenerator, SameOptionsSameFramesOtherSeedOtherFrames) {
    cv::Mat a, b, c;
    const SequenceOptions o = smallSequence(Scenario::Blur, 4, 10);
    SequenceGenerator g1(o), g2(o);
    // Frame 6 is asked for directly, with no earlier frame rendered, so both generators must reach
    // it from the options alone.
    const FrameTruth ta = g1.render(6, a), tb = g2.render(6, b);
    EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0);
    EXPECT_EQ(ta.pages[0].corners, tb.pages[0].corners);
    SequenceOptions other = o;
    other.seed = 5;
    (void)SequenceGenerator(other).render(6, c);
    // The L1 norm adds up all three channels and the division is by pixels, so the limit is a
    // summed channel difference of 5 per pixel.
    EXPECT_GT(cv::norm(a, c, cv::NORM_L1) / double(a.total()), 5.0);
}

// The truth corners sit on the page as rendered: straightening the picture with them lines up
// with the master far better than with corners moved by two pixels.
TEST(SequenceGenerator, TruthCornersLieOnTheRenderedPage) {
    for (Scenario s : {Scenario::Smooth, Scenario::Hard}) {
        SequenceOptions o = smallSequence(s, 6, 300);
        // With noise and motion blur off, the score depends on where the corners are and not on
        // how degraded the frame is.
        o.noiseSigma = 0;
        o.exposure = 0;
        SequenceGenerator gen(o);
        cv::Mat frame;
        const FrameTruth ft = gen.render(s == Scenario::Hard ? 90 : 20, frame);  // steep in the scripted one
        const auto& c = ft.pages[0].corners;
        const double right = alignment(frame, gen.master(), c);
        auto moved = c;
        // All corners move together by (2, -1), about 2.2 pixels. The score must drop by more than
        // 0.1, which shows that the measure notices errors of that size.
        for (auto& p : moved) p += cv::Point2d(2, -1);
        EXPECT_GT(right, 0.6) << scenarioName(s);
        EXPECT_GT(right, alignment(frame, gen.master(), moved) + 0.1) << scenarioName(s);
    }
}

// Edge pixels of the picture outside the page's quad, per thousand pixels.
double edgesBesideThePage(const cv::Mat& frame, const PageTruth& page) {
    cv::Mat grey, edges;
    cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
    cv::Canny(grey, edges, 60, 150);
    std::vector<cv::Point> quad;
    for (const auto& c : page.corners) quad.emplace_back(cvRound(c.x), cvRound(c.y));
    // Everything within the quad is erased, so the page's line art does not count as desk clutter.
    // The figure is per thousand pixels of the whole frame, page included, so two frames compare
    // fairly only if the page covers the same area in both.
    cv::fillConvexPoly(edges, quad, cv::Scalar(0));
    cv::dilate(edges, edges, cv::Mat());  // the page's outline itself
    return 1000.0 * cv::countNonZero(edges) / double(edges.total());
}

// The calm desk is a quiet wood surface with a prop or two; the cluttered one, for the
// tracker's tests, stays as it was. Same page, same camera.
TEST(SequenceGenerator, TheCalmDeskIsQuietBesideThePageAndThePageIsTheSame) {
    SequenceOptions o = smallSequence(Scenario::Smooth, 6, 30);
    o.noiseSigma = 0;
    SequenceOptions calm = o;
    calm.desk = DeskStyle::Calm;
    EXPECT_EQ(o.desk, DeskStyle::Cluttered) << "the default the tracker's figures were taken on";
    cv::Mat busy, quiet;
    const FrameTruth tb = SequenceGenerator(o).render(10, busy);
    const FrameTruth tq = SequenceGenerator(calm).render(10, quiet);
    // Equal corners also make the edge counts below comparable, as the same quad is blanked in
    // both frames.
    EXPECT_EQ(tb.pages[0].corners, tq.pages[0].corners);
    const double e1 = edgesBesideThePage(busy, tb.pages[0]), e2 = edgesBesideThePage(quiet, tq.pages[0]);
    EXPECT_LT(e2 * 4, e1) << "calm " << e2 << " vs cluttered " << e1;
    EXPECT_GT(alignment(quiet, SequenceGenerator(calm).master(), tq.pages[0].corners), 0.6) << "the page lies as before";
}

TEST(SequenceGenerator, VisibilityFollowsTheView) {
    SequenceGenerator enter(smallSequence(Scenario::Enter, 4, 300));
    const FrameTruth away = enter.truth(0), on = enter.truth(75);
    EXPECT_EQ(away.pages[0].visibleShare, 0.0);
    EXPECT_TRUE(TrackingScore::absent(away.pages[0]));
    EXPECT_NEAR(on.pages[0].visibleShare, 1.0, 1e-6);
    EXPECT_GT(on.pages[0].coverage, 0.15);
    EXPECT_LT(on.pages[0].coverage, 0.6);

    SequenceGenerator empty(smallSequence(Scenario::Empty, 4, 30));
    for (int i = 0; i < 30; i += 7) EXPECT_TRUE(TrackingScore::absent(empty.truth(i).pages[0])) << i;
}

TEST(SequenceGenerator, HandCoversPartOfThePage) {
    SequenceGenerator hard(smallSequence(Scenario::Hard, 3, 300));
    cv::Mat frame;
    const FrameTruth withHand = hard.render(30, frame);  // inside the first hand window
    EXPECT_GT(withHand.pages[0].occludedShare, 0.02);
    EXPECT_LT(withHand.pages[0].occludedShare, 0.6);
    EXPECT_EQ(hard.render(150, frame).pages[0].occludedShare, 0.0);
}

// The blur's streak in the truth follows the page's own motion, scaled by the exposure share;
// a sharp sequence has none.
TEST(SequenceGenerator, StreakFollowsThePictureMotionDuringTheExposure) {
    for (double exposure : {0.0, 0.3, 0.6}) {
        SequenceOptions o = smallSequence(Scenario::Whip, 10, 300);
        o.exposure = exposure;
        SequenceGenerator gen(o);
        cv::Mat frame;
        const int i = 88;  // in the middle of a swing
        const FrameTruth before = gen.render(i - 1, frame), after = gen.render(i + 1, frame), now = gen.render(i, frame);
        cv::Point2d motion;
        // Averages the four corners over the two frame steps from i - 1 to i + 1, hence the
        // division by 8. If every corner moves 40 pixels in that time, motion is 20 per frame; at
        // exposure 0.3 the streak should then be 6 pixels long, give or take 1.8.
        for (int c = 0; c < 4; ++c) motion += (after.pages[0].corners[size_t(c)] - before.pages[0].corners[size_t(c)]) / 8.0;
        ASSERT_GT(cv::norm(motion), 5.0) << "the frame is meant to move fast";
        // A zero streak has no direction, and the cosine below would divide by its length.
        if (exposure == 0) {
            EXPECT_EQ(now.streak, cv::Point2d());
            continue;
        }
        EXPECT_NEAR(cv::norm(now.streak), exposure * cv::norm(motion), 0.3 * exposure * cv::norm(motion)) << exposure;
        // The cosine between streak and motion; above 0.9 they are less than about 26 degrees
        // apart, and a streak pointing backwards fails.
        EXPECT_GT(now.streak.dot(motion) / (cv::norm(now.streak) * cv::norm(motion)), 0.9) << exposure;
    }
}

TEST(SequenceGenerator, RefusesBadOptions) {
    SequenceOptions o = smallSequence(Scenario::Smooth, 1, 0);
    EXPECT_THROW(SequenceGenerator{o}, std::invalid_argument);
    // Made valid first, so the refusals that follow cannot come from the frame count.
    o.frames = 3;
    GeneratedPage p;
    p.master = cv::Mat(100, 70, CV_8UC1, cv::Scalar(255));
    o.pages = {p};
    EXPECT_THROW(SequenceGenerator{o}, std::invalid_argument);
    p.master = LineArtGenerator::generate(1, {200, 283});
    // The master is now a generated page, leaving the appearance as the odd one out: 10 x 10
    // against 200 x 283.
    p.appearance = cv::Mat(10, 10, CV_8UC3);
    o.pages = {p};
    EXPECT_THROW(SequenceGenerator{o}, std::invalid_argument);
}

TEST(PageColourer, FillsRegionsAndKeepsTheLinesDark) {
    const cv::Mat master = LineArtGenerator::generate(2, {620, 877});
    const cv::Mat coloured = PageColourer::colour(master, 9);
    EXPECT_EQ(cv::norm(coloured, PageColourer::colour(master, 9), cv::NORM_INF), 0);
    cv::Mat gm, gc, lines, paper;
    cv::cvtColor(master, gm, cv::COLOR_BGR2GRAY);
    brightestChannel(coloured, gc);
    cv::compare(gm, 60, lines, cv::CMP_LT);
    cv::compare(gm, 250, paper, cv::CMP_GT);
    // An empty mask would give a mean of 0 and let the darkness check below pass without testing
    // anything.
    ASSERT_GT(cv::countNonZero(lines), 1000);
    // Line pixels stay dark in the brightest channel; much of the paper is no longer white.
    EXPECT_LT(cv::mean(gc, lines)[0], 90);
    cv::Mat changed;
    cv::absdiff(coloured, master, changed);
    cv::cvtColor(changed, changed, cv::COLOR_BGR2GRAY);
    cv::Mat tinted = (changed > 25) & paper;
    EXPECT_GT(cv::countNonZero(tinted), 0.3 * cv::countNonZero(paper));
}

TEST(LineArtGenerator, FramedPagePerSeed) {
    const cv::Mat a = LineArtGenerator::generate(1, {620, 877});
    EXPECT_EQ(cv::norm(a, LineArtGenerator::generate(1, {620, 877}), cv::NORM_INF), 0);
    EXPECT_GT(cv::norm(a, LineArtGenerator::generate(2, {620, 877}), cv::NORM_L1), 0);
    // The border frame runs along all four sides, 4% of the width in.
    const int m = cvRound(620 * 0.04);
    cv::Mat g;
    cv::cvtColor(a, g, cv::COLOR_BGR2GRAY);
    EXPECT_LT(g.at<uchar>(877 / 2, m), 128);
    EXPECT_LT(g.at<uchar>(877 / 2, 619 - m), 128);
    EXPECT_LT(g.at<uchar>(m, 620 / 2), 128);
    EXPECT_LT(g.at<uchar>(876 - m, 620 / 2), 128);
}

TEST(TrackingScore, CountsErrorsMissesAndFalsePositives) {
    PageTruth inView, gone;
    inView.corners = {cv::Point2d{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    inView.visibleShare = 1;
    gone.visibleShare = 0;
    auto shifted = inView.corners;
    for (auto& p : shifted) p.x += 3;
    auto far = inView.corners;
    for (auto& p : far) p.x += 30;
    TrackingScore s;
    s.add(inView, inView.corners);  // 0 px
    s.add(inView, shifted);         // 3 px
    s.add(inView, std::nullopt);    // miss
    s.add(inView, far);             // wrong
    s.add(gone, inView.corners);    // false positive
    s.add(gone, std::nullopt);
    // Four of the six frames have the page in view, and four reports were given, the one on the
    // absent page included. The in-view errors are 0, 3 and 30 pixels, with median 3. Only the
    // first two lie within 5 pixels, and the miss still counts in the denominator, so the share is
    // 2 / 4.
    EXPECT_EQ(s.frames(), 6);
    EXPECT_EQ(s.inViewFrames(), 4);
    EXPECT_EQ(s.trackedFrames(), 4);
    EXPECT_EQ(s.falsePositives(), 1);
    EXPECT_EQ(s.wrongReports(), 1);
    EXPECT_DOUBLE_EQ(s.medianError(), 3.0);
    EXPECT_DOUBLE_EQ(s.shareWithin(5), 0.5);
    // Every corner is off by exactly 3 pixels, so the root mean square is 3 as well.
    EXPECT_NEAR(TrackingScore::cornerRms(inView.corners, shifted), 3.0, 1e-12);
}

}  // namespace

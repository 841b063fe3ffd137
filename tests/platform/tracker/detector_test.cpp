#include "platform/tracker/Homography.hpp"
#include "platform/tracker/TargetDetector.hpp"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include <cmath>
#include <optional>
#include <string>

using namespace pagepop::platform;

namespace {

const std::array<cv::Point2d, 4> kMaster = {cv::Point2d(-0.5, -0.5), {1239.5, -0.5}, {1239.5, 1753.5}, {-0.5, 1753.5}};

// The page turned by 20 degrees at 0.35 px per master px, its left edge 40 px inside a picture.
cv::Matx33d truePlace() {
    const double a = 20 * CV_PI / 180, s = 0.35;
    return {s * std::cos(a), -s * std::sin(a), 1240 - 0.35 * 1240 * 0.3, s * std::sin(a), s * std::cos(a), 120, 0, 0, 1};
}

struct SimilarityCase {
    std::string name;
    int good, wrong;   // matches on the page's left strip, and matches anywhere
    double scale = 1;  // of the page against truePlace()
    bool found;
};

class SimilarityFit : public ::testing::TestWithParam<SimilarityCase> {};

// Matches on a strip of the page (its left fifth) among wrong ones spread over the picture.
TEST_P(SimilarityFit, FindsThePageFromAStripOfMatches) {
    const SimilarityCase& c = GetParam();
    const cv::Matx33d H = Homography::pictureScale(c.scale) * truePlace();
    cv::RNG rng(7);
    std::vector<cv::Point2f> src, dst;
    for (int i = 0; i < c.good; ++i) {
        const cv::Point2d m(rng.uniform(0.0, 250.0), rng.uniform(0.0, 1750.0));
        const cv::Point2d p = Homography::apply(H, m);
        src.emplace_back(float(m.x), float(m.y));
        dst.emplace_back(float(p.x + rng.gaussian(0.7)), float(p.y + rng.gaussian(0.7)));
    }
    for (int i = 0; i < c.wrong; ++i) {
        src.emplace_back(float(rng.uniform(0.0, 1240.0)), float(rng.uniform(0.0, 1754.0)));
        dst.emplace_back(float(rng.uniform(0.0, 1280.0)), float(rng.uniform(0.0, 720.0)));
    }
    std::vector<uchar> inliers;
    const auto S = TargetDetector::similarityFit(src, dst, kMaster, 3.0, 7, &inliers);
    ASSERT_EQ(S.has_value(), c.found);
    if (!S) return;
    // Close where the matches are; the rest is for the patch alignment to refine.
    for (const cv::Point2d m : {cv::Point2d(0, 0), cv::Point2d(250, 900), cv::Point2d(0, 1750)})
        EXPECT_LT(cv::norm(Homography::apply(*S, m) - Homography::apply(H, m)), 3.0) << m;
    int agreeing = 0;
    for (int i = 0; i < c.good; ++i) agreeing += inliers[size_t(i)] != 0;
    EXPECT_GE(agreeing, c.good - 1) << "of the matches on the strip";
}

INSTANTIATE_TEST_SUITE_P(Cases, SimilarityFit,
                         ::testing::Values(SimilarityCase{"StripAmongWrongMatches", 9, 40, 1, true},
                                           SimilarityCase{"TooFewAgree", 5, 40, 1, false},
                                           SimilarityCase{"NoWrongMatches", 7, 0, 1, true},
                                           SimilarityCase{"PageTooSmallToBeOne", 9, 10, 0.02, false}),
                         [](const ::testing::TestParamInfo<SimilarityCase>& p) { return p.param.name; });

TEST(SimilarityFit, NeedsAsManyPairsAsInliers) {
    const std::vector<cv::Point2f> a = {{0, 0}, {100, 0}, {0, 100}}, b = {{10, 10}, {110, 10}, {10, 110}};
    EXPECT_FALSE(TargetDetector::similarityFit(a, b, kMaster, 3.0, 7).has_value());
    EXPECT_FALSE(TargetDetector::similarityFit(a, {b[0], b[1]}, kMaster, 3.0, 2).has_value()) << "pairs of unequal length";
}

}  // namespace

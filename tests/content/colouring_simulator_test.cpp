/*
 * Runs ColouringSimulator on a real page, the house master, and on drawn pages whose geometry is
 * known to the pixel. The fixture tests share one master, loaded before the first of them and only
 * read by them; the plain tests build their own input. Equal seeds are compared byte for byte,
 * while coverage, hue and scribbles are held to loose limits over several seeds, because the
 * picture changes with the seed. The last test covers groundTruth, which turns a page into a 512 x
 * 512 square.
 */
#include <cmath>
#include <filesystem>
#include <stdexcept>

#include <gtest/gtest.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "content/ColouringSimulator.hpp"

using pagepop::platform::ColouringSimulator;

namespace {

// Keeps the decoded master in a static pointer, so the image is read from disk once for the whole
// suite rather than once per test. Tests must leave it unchanged, since the next one gets the same
// pixels.
class Colouring : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const auto file = std::filesystem::path(PAGEPOP_SOURCE_DIR) / "assets" / "pages" / "house" / "print_master.png";
        master_ = new cv::Mat(cv::imread(file.string(), cv::IMREAD_COLOR));
        ASSERT_FALSE(master_->empty()) << file;
    }
    static void TearDownTestSuite() {
        delete master_;
        master_ = nullptr;
    }

    // Pixels whose colour is plainly a colour, not paper or ink.
    static cv::Mat coloured(const cv::Mat& bgr) {
        std::vector<cv::Mat> ch;
        cv::split(bgr, ch);
        // The spread between a pixel's strongest and weakest channel measures its colourfulness.
        // Grey (120, 120, 120) has spread 0 whatever its brightness, while (200, 180, 160) has 40
        // and passes the limit of 30. The result is a mask of 255 and 0, ready for & and
        // countNonZero.
        cv::Mat hi, lo;
        cv::max(ch[0], ch[1], hi);
        cv::max(hi, ch[2], hi);
        cv::min(ch[0], ch[1], lo);
        cv::min(lo, ch[2], lo);
        return (hi - lo) > 30;
    }

    static cv::Mat* master_;
};

cv::Mat* Colouring::master_ = nullptr;

// A page of 4 x 3 boxes with 5-pixel lines inside a frame, and the boxes' interiors, well clear of the lines.
cv::Mat boxes(std::vector<cv::Rect>* interiors) {
    cv::Mat page(820, 600, CV_8UC1, cv::Scalar(255));
    cv::rectangle(page, cv::Rect(40, 40, 520, 740), cv::Scalar(0), 5);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) {
            // Boxes repeat every 160 pixels across and 175 down but measure 140 x 155, which
            // leaves 20 pixels between neighbours. The last one starts at (390, 595) and ends at
            // (530, 750), still inside the frame that ends at (560, 780).
            const cv::Rect box(70 + c * 160, 70 + r * 175, 140, 155);
            cv::rectangle(page, box, cv::Scalar(0), 5);
            // Moving in 14 pixels on each side clears the 5-pixel outline and leaves 112 x 127
            // pixels to measure.
            interiors->push_back(cv::Rect(box.x + 14, box.y + 14, box.width - 28, box.height - 28));
        }
    }
    return page;
}

}  // namespace

TEST_F(Colouring, TheSameSeedGivesTheSamePageAndAnotherSeedAnother) {
    const ColouringSimulator sim;
    const cv::Mat a = sim.colour(*master_, 7);
    const cv::Mat b = sim.colour(*master_, 7);
    const cv::Mat c = sim.colour(*master_, 8);
    ASSERT_EQ(a.size(), master_->size());
    ASSERT_EQ(a.type(), CV_8UC3);
    EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0.0);
    cv::Mat differs;
    cv::Mat unequal = a != c;
    // The comparison yields three flags per pixel, one for each channel. Reshaping to one row per
    // pixel and taking the row's maximum counts a pixel once, however many of its channels differ.
    cv::reduce(unequal.reshape(1, a.rows * a.cols), differs, 1, cv::REDUCE_MAX);
    EXPECT_GT(cv::countNonZero(differs), a.total() / 10) << "another seed should colour the page differently";

    // OpenCV numbers areas differently when it labels them on several threads.
    const int threads = cv::getNumThreads();
    cv::setNumThreads(1);
    const cv::Mat single = sim.colour(*master_, 7);
    // The thread count is a setting of the whole process, so it is put back before the check and
    // later tests run as they would have.
    cv::setNumThreads(threads);
    EXPECT_EQ(cv::norm(a, single, cv::NORM_INF), 0.0) << "the page depends on the number of threads";
}

TEST_F(Colouring, CrayonNeverLightensThePage) {
    // Line art stays as dark as printed, whatever colour goes over it; also on a small master,
    // where every size in the simulator shrinks with the page.
    cv::Mat small;
    cv::resize(*master_, small, cv::Size(370, 525), 0, 0, cv::INTER_AREA);
    for (const cv::Mat* m : {master_, &small}) {
        for (std::uint64_t seed : {1U, 2U}) {
            const cv::Mat out = ColouringSimulator().colour(*m, seed);
            cv::Mat lighter;
            // Compared channel by channel: a pixel that gets darker in two channels but lighter in
            // the third still fails. The reshape is needed because countNonZero takes a single
            // channel.
            cv::compare(out, *m, lighter, cv::CMP_GT);
            EXPECT_EQ(cv::countNonZero(lighter.reshape(1)), 0) << m->cols << " px wide, seed " << seed;
        }
    }
}

TEST_F(Colouring, ColoursMostOfThePageAndScribblesOffItsBorder) {
    cv::Mat gray;
    cv::cvtColor(*master_, gray, cv::COLOR_BGR2GRAY);
    const cv::Rect inside(90, 90, master_->cols - 180, master_->rows - 180);
    cv::Mat margin(master_->size(), CV_8U, cv::Scalar(255));
    // Zeroing the middle leaves a band 30 pixels wide along the page's edges, where only a stroke
    // that crossed the border can put colour.
    margin(cv::Rect(30, 30, master_->cols - 60, master_->rows - 60)).setTo(0);  // the paper outside the border
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
        const cv::Mat out = ColouringSimulator().colour(*master_, seed);
        const cv::Mat tint = coloured(out);
        const cv::Mat paper = gray(inside) > 200;
        // Only light pixels of the master count as paper, so printed lines neither raise nor lower
        // the share.
        const double share = cv::countNonZero(tint(inside) & paper) / static_cast<double>(cv::countNonZero(paper));
        EXPECT_GT(share, 0.35) << "seed " << seed;
        EXPECT_GT(cv::countNonZero(tint & margin), 50) << "seed " << seed << ": no stroke left the border";
    }
}

TEST(ColouringSimulator, FillsEachAreaWithOneCrayon) {
    std::vector<cv::Rect> interiors;
    const cv::Mat page = boxes(&interiors);
    ColouringSimulator::Options options;
    options.minScribbles = options.maxScribbles = 0;
    int filled = 0;
    std::vector<int> hues;
    for (std::uint64_t seed : {3U, 4U}) {
        const cv::Mat out = ColouringSimulator(options).colour(page, seed);
        cv::Mat hsv;
        cv::cvtColor(out, hsv, cv::COLOR_BGR2HSV);
        for (const auto& box : interiors) {
            std::vector<int> h;
            for (int y = box.y; y < box.y + box.height; ++y) {
                for (int x = box.x; x < box.x + box.width; ++x) {
                    const auto& p = hsv.at<cv::Vec3b>(y, x);
                    // Hue means little on white or grey pixels, so weakly saturated ones are left
                    // out of the statistics.
                    if (p[1] > 40) {
                        h.push_back(p[0]);
                    }
                }
            }
            // An interior has 14224 pixels, so a box with fewer than 7112 coloured ones counts as
            // unfilled. Past this point h cannot be empty, which the median below relies on.
            if (h.size() < static_cast<std::size_t>(box.area()) / 2) {
                continue;  // left white
            }
            ++filled;
            std::nth_element(h.begin(), h.begin() + static_cast<long>(h.size() / 2), h.end());
            const int median = h[h.size() / 2];
            hues.push_back(median);
            const auto near = std::count_if(h.begin(), h.end(), [&](int v) {
                const int d = std::abs(v - median);
                // The shorter way round the circle counts: with a median of 178 and a value of 3,
                // d is 175 but the distance is 5, so the pixel is near.
                return std::min(d, 180 - d) <= 12;  // OpenCV hue runs 0..179 round the circle
            });
            EXPECT_GT(near, static_cast<long>(0.9 * h.size())) << "box at " << box << ", seed " << seed;
        }
    }
    // Two seeds times twelve boxes give 24 chances, so this asks for at least half.
    EXPECT_GE(filled, 12) << "most boxes should be coloured";
    std::sort(hues.begin(), hues.end());
    EXPECT_GT(hues.back() - hues.front(), 20) << "all boxes came out one colour";
}

TEST(ColouringSimulator, GrayAndColourMastersColourAlike) {
    std::vector<cv::Rect> interiors;
    const cv::Mat gray = boxes(&interiors);
    cv::Mat bgr;
    cv::cvtColor(gray, bgr, cv::COLOR_GRAY2BGR);
    EXPECT_EQ(cv::norm(ColouringSimulator().colour(gray, 5), ColouringSimulator().colour(bgr, 5), cv::NORM_INF), 0.0);
}

TEST(ColouringSimulator, RefusesMastersItCannotColour) {
    const ColouringSimulator sim;
    EXPECT_THROW((void)sim.colour(cv::Mat(), 1), std::invalid_argument);
    EXPECT_THROW((void)sim.colour(cv::Mat(50, 50, CV_32FC3, cv::Scalar::all(1)), 1), std::invalid_argument);
    EXPECT_THROW((void)sim.colour(cv::Mat(50, 50, CV_8UC4, cv::Scalar::all(255)), 1), std::invalid_argument);
}

TEST(ColouringSimulator, GroundTruthIsTheWholePageSquashedToASquare) {
    // A page half red (top) and half blue: the square keeps both halves, each in its place.
    cv::Mat page(2100, 1480, CV_8UC3, cv::Scalar(255, 0, 0));
    // Channels are in BGR order: this is red, over the blue the page was filled with.
    page(cv::Rect(0, 0, 1480, 1050)).setTo(cv::Scalar(0, 0, 255));
    const cv::Mat gt = ColouringSimulator::groundTruth(page);
    ASSERT_EQ(gt.size(), cv::Size(512, 512));
    ASSERT_EQ(gt.type(), CV_8UC3);
    EXPECT_EQ(gt.at<cv::Vec3b>(10, 10), cv::Vec3b(0, 0, 255));
    EXPECT_EQ(gt.at<cv::Vec3b>(501, 501), cv::Vec3b(255, 0, 0));
    // Each output row covers 2100 / 512, about 4.1, page rows. Row 255 ends and row 256 begins
    // exactly at page row 1050, where the colours meet, so even these neighbouring rows must be
    // pure.
    EXPECT_EQ(gt.at<cv::Vec3b>(255, 256), cv::Vec3b(0, 0, 255));
    EXPECT_EQ(gt.at<cv::Vec3b>(256, 256), cv::Vec3b(255, 0, 0));
}

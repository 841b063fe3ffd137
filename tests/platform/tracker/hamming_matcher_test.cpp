/*
 * Holds each available kernel of a two-nearest-neighbour Hamming matcher to a plain row-by-row
 * scan over 32-byte descriptors. Fixed seeds fill the train and query rows, a case may then
 * overwrite some of them, and only after that is the matcher built and run. Where a case states
 * its expected result, the scan itself is checked against it first, so a bad plant fails before
 * the kernels are compared. The remaining tests cover unusable input and kernel choice.
 */
#include "platform/tracker/HammingMatcher.hpp"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <functional>
#include <optional>
#include <string>

using namespace pagepop::platform;

namespace {

using Kernel = HammingMatcher::Kernel;

// Nearest = the first row at the least distance; a second row at that distance makes it the second too.
HammingMatcher::Match reference(const cv::Mat& train, const cv::Mat& query, int i) {
    HammingMatcher::Match m{i, -1, INT_MAX, INT_MAX};
    for (int r = 0; r < train.rows; ++r) {
        const int d = int(cv::norm(query.row(i), train.row(r), cv::NORM_HAMMING));
        // The old best has to move into second before it is overwritten. A tied row fails the
        // strict comparison and falls to the else branch: distances 5, 3, 3 end with row 1, best
        // 3, second 3.
        if (d < m.best) m.second = m.best, m.best = d, m.train = r;
        else if (d < m.second) m.second = d;
    }
    return m;
}

cv::Mat randomDescriptors(int rows, std::uint64_t seed) {
    cv::Mat m(rows, 32, CV_8UC1);
    cv::RNG rng(seed);
    // The upper bound is exclusive, so bytes run from 0 to 255.
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
}

// Changes the distance to an unmodified copy by exactly one; bit 13, for example, is mask 32 in
// byte 1.
void flipBit(cv::Mat& m, int row, int bit) { m.at<uchar>(row, bit / 8) ^= uchar(1u << (bit % 8)); }

struct Case {
    std::string name;
    int trainRows, queryRows;
    std::function<void(cv::Mat& train, cv::Mat& query)> plant = {};  // shapes the descriptors after filling them at random
    std::optional<std::array<int, 3>> first = std::nullopt;      // train, best, second the plant gives query 0
};

TEST(HammingMatcher, EveryKernelAgreesOnNearestSecondAndTies) {
    // Row counts sit on and around multiples of 16: 1503 is 93 blocks and a tail of 15.
    const Case cases[] = {
        {"two rows", 2, 20, {}},
        {"half a block and one", 9, 20, {}},
        {"less than a block", 15, 20, {}},
        {"one block", 16, 20, {}},
        {"a block and one", 17, 20, {}},
        {"many blocks and a tail", 1503, 64, {}},
        {"exact match past the first block", 300, 10,
         [](cv::Mat& t, cv::Mat& q) { q.row(0).copyTo(t.row(173)); }, std::array{173, 0, -1}},
        {"tie across lanes: the earlier row wins though its lane comes later", 40, 4,
         [](cv::Mat& t, cv::Mat& q) {
             // Rows 13 (lane 13 of the first block) and 16 (lane 0 of the next) are both one bit
             // from query 0; 6 and 9 (two halves of a block) from query 1.
             for (int r : {13, 16}) q.row(0).copyTo(t.row(r)), flipBit(t, r, r);
             // Query 1 has no stated result; its tie is checked only through the comparison with
             // the scan, which keeps row 6.
             for (int r : {9, 6}) q.row(1).copyTo(t.row(r)), flipBit(t, r, 100 + r);
         },
         std::array{13, 1, 1}},
        {"every row the same", 19, 5, [](cv::Mat& t, cv::Mat&) { for (int r = 1; r < t.rows; ++r) t.row(0).copyTo(t.row(r)); }},
        {"all 256 bits apart", 11, 1,
         [](cv::Mat& t, cv::Mat& q) {
             // A distance of 256 does not fit in an unsigned byte, where it would wrap to 0 and
             // look like an exact match.
             for (int r = 0; r < t.rows; ++r) cv::bitwise_not(q.row(0), t.row(r));
         },
         std::array{0, 256, 256}},
    };
    for (const Case& c : cases) {
        cv::Mat train = randomDescriptors(c.trainRows, 11), query = randomDescriptors(c.queryRows, 12);
        if (c.plant) c.plant(train, query);
        const HammingMatcher matcher(train);
        if (c.first) {
            const auto want = reference(train, query, 0);
            ASSERT_EQ(want.train, (*c.first)[0]) << c.name;
            ASSERT_EQ(want.best, (*c.first)[1]) << c.name;
            // A negative entry leaves second unchecked, for plants where it depends on the random
            // rows.
            if ((*c.first)[2] >= 0) {
                ASSERT_EQ(want.second, (*c.first)[2]) << c.name;
            }
        }
        for (Kernel k : {Kernel::Portable, Kernel::Popcnt, Kernel::Avx2, Kernel::Avx512}) {
            if (!HammingMatcher::available(k)) continue;
            const auto got = matcher.match(query, k);
            ASSERT_EQ(got.size(), size_t(query.rows)) << c.name;
            for (int i = 0; i < query.rows; ++i) {
                const auto want = reference(train, query, i);
                EXPECT_EQ(got[size_t(i)].query, i) << c.name;
                EXPECT_EQ(got[size_t(i)].train, want.train) << c.name << ", kernel " << int(k) << ", query " << i;
                EXPECT_EQ(got[size_t(i)].best, want.best) << c.name << ", kernel " << int(k) << ", query " << i;
                EXPECT_EQ(got[size_t(i)].second, want.second) << c.name << ", kernel " << int(k) << ", query " << i;
            }
        }
    }
}

TEST(HammingMatcher, TooFewRowsOrWrongDescriptors) {
    const cv::Mat one = randomDescriptors(1, 3), query = randomDescriptors(3, 4);
    // With a single train row there is no second neighbour, so the result is empty rather than
    // half filled.
    EXPECT_TRUE(HammingMatcher(one).match(query).empty());
    EXPECT_TRUE(HammingMatcher(cv::Mat()).match(query).empty());
    EXPECT_TRUE(HammingMatcher(randomDescriptors(5, 5)).match(cv::Mat()).empty());
    EXPECT_THROW(HammingMatcher(cv::Mat(4, 16, CV_8UC1, cv::Scalar(0))), std::invalid_argument);
    EXPECT_THROW((void)HammingMatcher(randomDescriptors(5, 5)).match(cv::Mat(2, 32, CV_32FC1, cv::Scalar(0))), std::invalid_argument);
}

TEST(HammingMatcher, TheFastestKernelIsOneThisProcessorHas) {
    EXPECT_TRUE(HammingMatcher::available(HammingMatcher::fastest()));
    // This also guarantees that the kernel loop above compares at least one kernel.
    EXPECT_TRUE(HammingMatcher::available(Kernel::Portable));
}

}  // namespace

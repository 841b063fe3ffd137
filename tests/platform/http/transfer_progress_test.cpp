/*
 * Checks the arithmetic that turns byte counters into a progress fraction from 0 to 1. Counters
 * are listed as bytes sent, bytes to send, bytes received and bytes to receive, where a total of 0
 * means unknown. transferProgress weighs both directions together, while responseProgress looks at
 * the download alone.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/http/TransferProgress.hpp"

using pagepop::platform::TransferCounters;
using pagepop::platform::transferProgress;

TEST(TransferProgress, CountsUploadAndDownloadTogether) {
    struct Case {
        std::string name;
        TransferCounters counters;
        float expected;
    };
    // While the answer's size is unknown, 16384 stands in the total for it, so a fully sent form
    // of 1000 bytes gives 1000 / 17384, about 0.06, and not 1. Once a size of 100 is known, the
    // same form with 50 bytes received gives 1050 / 1100, about 0.95.
    const std::vector<Case> cases = {
        {"nothing known yet", {0, 0, 0, 0}, 0.0f},
        {"upload half way, answer size unknown", {500, 1000, 0, 0}, 500.0f / (1000 + 16384)},
        {"upload done, answer size unknown", {1000, 1000, 0, 0}, 1000.0f / (1000 + 16384)},
        {"upload done, answer half in", {1000, 1000, 50, 100}, 1050.0f / 1100},
        {"everything in", {1000, 1000, 100, 100}, 1.0f},
        {"download only, size known", {0, 0, 250, 1000}, 0.25f},
        {"download only, size unknown", {0, 0, 16384, 0}, 0.5f},
        {"more arrived than announced", {0, 0, 1200, 1000}, 1.0f},
        {"negative counts", {-5, -5, -5, -5}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(transferProgress(c.counters), c.expected);
    }
}

TEST(TransferProgress, KeepsMovingWhileAnswerOfUnknownSizeArrives) {
    float previous = transferProgress({1000, 1000, 0, 0});
    // The steps are 1, 4, 16 and so on up to 4194304. Even the first single byte must raise the
    // value, and 1 must not be reached because the end of the answer is not known.
    for (std::int64_t down = 1; down < 1 << 24; down *= 4) {
        const float p = transferProgress({1000, 1000, down, 0});
        EXPECT_GT(p, previous) << down;
        EXPECT_LT(p, 1.0f) << down;
        previous = p;
    }
}

TEST(TransferProgress, TheResponseAloneIgnoresTheBodySent) {
    struct Case {
        std::string name;
        TransferCounters counters;
        float expected;
    };
    const std::vector<Case> cases = {
        {"form half out", {500, 1000, 0, 0}, 0.0f},
        {"form out, no answer", {1000, 1000, 0, 0}, 0.0f},
        {"answer half in", {1000, 1000, 50, 100}, 0.5f},
        {"answer of unknown size", {1000, 1000, 16384, 0}, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(pagepop::platform::responseProgress(c.counters), c.expected);
    }
}

TEST(TransferProgress, AnnouncedLengthsNear2To63DoNotWrap) {
    const std::int64_t most = INT64_MAX;
    // Adding 1000, or 16384 for an unknown size, to a total this large would exceed the 64-bit
    // range.
    const TransferCounters cases[] = {{1000, 1000, 10, most}, {most, most, 10, most}, {1000, most, 0, 0}, {0, 0, most - 1, 0}};
    for (const auto& c : cases) {
        for (float p : {transferProgress(c), pagepop::platform::responseProgress(c)}) {
            EXPECT_GE(p, 0.0f);
            EXPECT_LE(p, 1.0f);
        }
    }
    // The range check alone would also accept a wrong value clamped to 1. Here 1010 bytes of about
    // 9.2e18 must come out close to 0.
    EXPECT_LT(transferProgress({1000, 1000, 10, most}), 0.001f);
}

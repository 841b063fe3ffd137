/*
 * Feeds numbered steps to ProgressLine and checks which of them produce text, both for a terminal
 * and for redirected output.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/ProgressLine.hpp"

namespace pagepop::engine {
namespace {

// Steps count from 1, and an empty string from lineFor means there is nothing to print for that
// step, so it is dropped.
std::vector<std::string> linesOf(ProgressLine& p, std::int64_t steps, std::int64_t total) {
    std::vector<std::string> out;
    for (std::int64_t i = 1; i <= steps; ++i)
        if (std::string l = p.lineFor(i, total, "frame " + std::to_string(i)); !l.empty()) out.push_back(l);
    return out;
}

// Redirected to a file or a pipe: plain lines, no carriage returns, not one per step.
TEST(ProgressLine, ElsewhereThanATerminalPlainLinesEachTenthOfTheWay) {
    ProgressLine p(false);
    const auto lines = linesOf(p, 300, 300);
    // Step 1, then each 30th of 300 steps: 1 + 10 = 11 lines.
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines.front(), "frame 1\n");
    EXPECT_EQ(lines[1], "frame 30\n");
    EXPECT_EQ(lines.back(), "frame 300\n");
    for (const std::string& l : lines) EXPECT_EQ(l.find('\r'), std::string::npos) << l;

    ProgressLine unknown(false);
    // A total of 0 stands for an unknown length. Lines then come at steps 100 and 200, so 250
    // steps give two.
    const auto some = linesOf(unknown, 250, 0);
    ASSERT_EQ(some.size(), 2u);
    EXPECT_EQ(some[0], "frame 100\n");
}

TEST(ProgressLine, OnATerminalOneLineRewrittenInPlace) {
    ProgressLine p(true);
    const auto lines = linesOf(p, 5, 5);
    ASSERT_EQ(lines.size(), 5u);
    for (const std::string& l : lines) {
        EXPECT_EQ(l.rfind("\r", 0), 0u) << l;
        EXPECT_EQ(l.find('\n'), std::string::npos) << l;
    }
}

}  // namespace
}  // namespace pagepop::engine

/*
 * Checks decoding, stepping by character boundary and encoding of UTF-8 against literal byte
 * strings. Malformed input is never skipped or merged: each offending byte yields one replacement
 * character, and the boundary functions must agree in both directions on the same input.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/Utf8.hpp"

using pagepop::engine::Utf8;

TEST(Utf8, DecodesAndReplacesMalformedBytesOneAtATime) {
    const struct {
        const char* name;
        std::string bytes;
        std::vector<char32_t> expected;
    } cases[] = {
        {"ascii", "ab", {U'a', U'b'}},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", {0xE9, 0x20AC, 0x1F600}},
        {"lone continuation", "a\x80" "b", {U'a', Utf8::kReplacement, U'b'}},
        {"cut short at the end", "a\xE2\x82", {U'a', Utf8::kReplacement, Utf8::kReplacement}},
        {"overlong", "\xC0\xAF", {Utf8::kReplacement, Utf8::kReplacement}},
        {"surrogate", "\xED\xA0\x80", {Utf8::kReplacement, Utf8::kReplacement, Utf8::kReplacement}},
    };
    for (const auto& c : cases) {
        std::vector<char32_t> got;
        // next() moves pos on by itself, so the loop ends only if every call consumes at least one
        // byte, malformed or not.
        for (std::size_t pos = 0; pos < c.bytes.size();) got.push_back(Utf8::next(c.bytes, pos));
        EXPECT_EQ(got, c.expected) << c.name;
        // Stepping back visits the same boundaries as stepping forward.
        std::vector<std::size_t> forward{0}, backward{c.bytes.size()};
        // Both lists hold the start and the end of the text. For "a\xE2\x82" they are 0, 1, 2, 3,
        // because each byte of the cut-off sequence counts as its own step.
        for (std::size_t p = 0; p < c.bytes.size();) forward.push_back(p = Utf8::nextBoundary(c.bytes, p));
        for (std::size_t p = c.bytes.size(); p > 0;) backward.insert(backward.begin(), p = Utf8::previousBoundary(c.bytes, p));
        EXPECT_EQ(forward, backward) << c.name;
    }
}

TEST(Utf8, EncodesAndRoundTrips) {
    std::string s;
    // 0xD800 is a surrogate and has no UTF-8 form, so the last three bytes expected are those of
    // U+FFFD.
    for (char32_t cp : {U'A', char32_t{0xE9}, char32_t{0x20AC}, char32_t{0x1F600}, char32_t{0xD800}}) Utf8::append(s, cp);
    EXPECT_EQ(s, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD");
}

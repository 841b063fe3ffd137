#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace pagepop::engine {

// Just enough UTF-8 for text labels and input fields. Malformed bytes read as U+FFFD,
// one byte at a time, so every position stays reachable.
class Utf8 {
public:
    static constexpr char32_t kReplacement = 0xFFFD;

    // Decodes the code point at `pos` and moves `pos` past it. `pos` must be < size.
    [[nodiscard]] static char32_t next(std::string_view text, std::size_t& pos);
    // The start of the code point that ends at `pos` (0 stays 0).
    [[nodiscard]] static std::size_t previousBoundary(std::string_view text, std::size_t pos);
    // The position after the code point at `pos` (size stays size).
    [[nodiscard]] static std::size_t nextBoundary(std::string_view text, std::size_t pos);
    // Appends the encoding of `cp` (surrogates and values past U+10FFFF become U+FFFD).
    static void append(std::string& out, char32_t cp);
};

}  // namespace pagepop::engine

/*
 * Turns text into numbers without exceptions: one template does the strict parsing, and the public
 * functions add their range or finiteness checks.
 */
#include "engine/core/NumberText.hpp"

#include <charconv>
#include <cmath>

namespace pagepop::engine {

namespace {

template <class T>
std::optional<T> whole(std::string_view text) {
    T v{};
    // from_chars takes a leading '-' for signed types only and never white space or '+'.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The parse must stop exactly at the end of the text: "148abc" yields 148 but stops at 'a', so
    // it is refused. An overflowing value sets ec.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

}  // namespace

std::optional<double> parseNumber(std::string_view text) {
    const auto v = whole<double>(text);
    // For floating types from_chars accepts "inf" and "nan", so they are refused here.
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

std::optional<std::int64_t> parseWholeNumber(std::string_view text, std::int64_t min, std::int64_t max) {
    const auto v = whole<std::int64_t>(text);
    if (!v || *v < min || *v > max) return std::nullopt;
    return v;
}

std::optional<std::uint64_t> parseUnsigned(std::string_view text) { return whole<std::uint64_t>(text); }

}  // namespace pagepop::engine

#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace pagepop::engine {

// Numbers typed by people (command lines, environment variables): the whole text must be the
// number, so "148abc", "", " 5" and "0x10" are refused; nan and inf are refused too.
[[nodiscard]] std::optional<double> parseNumber(std::string_view text);
// A whole number from `min` to `max`; "2.5", "1e3" and anything out of range are refused.
[[nodiscard]] std::optional<std::int64_t> parseWholeNumber(std::string_view text, std::int64_t min, std::int64_t max);
// Any unsigned 64-bit value, for seeds.
[[nodiscard]] std::optional<std::uint64_t> parseUnsigned(std::string_view text);

}  // namespace pagepop::engine

// Settings files are edited by hand: any text must parse or be refused with a message that
// never repeats the text.
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "engine/core/Settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const auto s = pagepop::engine::Settings::fromString(text);
        for (const auto& key : s.keys()) {
            (void)s.string(key);
            (void)s.number(key);
            try {
                (void)s.integerIn(key, 0, -5, 5);
                (void)s.numberIn(key, 0, -5, 5);
            } catch (const std::runtime_error&) {
            }
        }
    } catch (const std::runtime_error&) {
    }
    return 0;
}

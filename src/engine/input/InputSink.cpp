/*
 * Feeds pasted text to character() one decoded code point at a time.
 */
#include "engine/input/InputSink.hpp"

#include "engine/core/Utf8.hpp"

namespace pagepop::engine {

void InputSink::paste(std::string_view utf8) {
    for (std::size_t pos = 0; pos < utf8.size();) character(Utf8::next(utf8, pos));
}

}  // namespace pagepop::engine

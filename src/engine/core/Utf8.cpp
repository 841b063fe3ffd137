/*
 * Decodes and encodes UTF-8 one code point at a time. next() is the one decoder: nextBoundary()
 * steps with it and previousBoundary() checks its guess against it, so both directions agree on
 * where malformed bytes split. Since next() moves on by at least one byte, a loop over a text
 * comes to an end.
 */
#include "engine/core/Utf8.hpp"

namespace pagepop::engine {

namespace {

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

char32_t Utf8::next(std::string_view text, std::size_t& pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    int extra = 0;
    char32_t cp = 0;
    // The smallest value that needs this many bytes; a result below it is an overlong form and is
    // refused further down.
    char32_t min = 0;
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, cp = lead & 0x07, min = 0x10000;
    } else {
        ++pos;
        return kReplacement;
    }
    // With a three-byte lead at 0 and a size of 2, 0 + 2 >= 2: the last byte would lie past the
    // end.
    if (pos + static_cast<std::size_t>(extra) >= text.size()) {  // cut short
        ++pos;
        return kReplacement;
    }
    for (int i = 1; i <= extra; ++i) {
        const auto c = static_cast<unsigned char>(text[pos + static_cast<std::size_t>(i)]);
        if (!isContinuation(c)) {
            ++pos;
            return kReplacement;
        }
        // Six more bits per byte: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        cp = (cp << 6) | (c & 0x3F);
    }
    // Catches overlong forms such as C0 80 (0 < 0x80), surrogates, and values beyond the Unicode
    // range.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return kReplacement;
    }
    pos += static_cast<std::size_t>(extra) + 1;
    return cp;
}

std::size_t Utf8::nextBoundary(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return text.size();
    (void)next(text, pos);
    return pos;
}

std::size_t Utf8::previousBoundary(std::string_view text, std::size_t pos) {
    if (pos == 0) return 0;
    if (pos > text.size()) pos = text.size();
    // Step back over at most three continuation bytes, then check that decoding from
    // there really ends at `pos`; otherwise the last byte was a malformed one of its own.
    std::size_t start = pos - 1;
    for (int i = 0; i < 3 && start > 0 && isContinuation(static_cast<unsigned char>(text[start])); ++i) --start;
    // For "a" and a stray 80 byte with pos 2, start goes back to 0, but decoding "a" ends at 1, so
    // the answer is pos - 1 = 1.
    std::size_t probe = start;
    (void)next(text, probe);
    return probe == pos ? start : pos - 1;
}

void Utf8::append(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        // The lead byte carries the top bits and its own length mark: U+00E9 becomes C3 A9.
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace pagepop::engine

/*
 * Prepares response and error texts for the log and for reports, by masking server hosts and
 * limiting the length.
 */
#include "app/net/RequestOutcome.hpp"

namespace pagepop::app {

std::string_view hostOf(std::string_view url) {
    const std::size_t scheme = url.find("://");
    std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    if (!rest.empty() && rest.front() == '[') {  // IPv6 literal
        const std::size_t close = rest.find(']');
        return close == std::string_view::npos ? rest : rest.substr(1, close - 1);
    }
    return rest.substr(0, rest.find(':'));
}

namespace {

void replaceAll(std::string& text, std::string_view what) {
    static constexpr std::string_view kMask = "[host]";
    // An empty text matches at every position, so the loop below would never end.
    if (what.empty()) return;
    // The search resumes behind the mask; a host called "host" would otherwise be found inside
    // "[host]" again and again.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + kMask.size()))
        text.replace(at, what.size(), kMask);
}

}  // namespace

std::string withoutHosts(std::string text, std::string_view url, std::string_view otherUrl) {
    replaceAll(text, hostOf(url));
    replaceAll(text, hostOf(otherUrl));
    return text;
}

std::string boundedText(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    // Not inside a UTF-8 sequence: back up over continuation bytes.
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    // The note comes on top of the limit.
    return std::string(text.substr(0, cut)) + " ... (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace pagepop::app

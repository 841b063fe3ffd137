/*
 * Keeps a program's usage text and writes it to one of two streams, handing back the matching exit
 * code for the caller to use.
 */
#include "engine/core/Usage.hpp"

#include <cstdio>
#include <utility>

namespace pagepop::engine {

Usage::Usage(std::string program, std::string text) : program_(std::move(program)), text_(std::move(text)) {
    // Lets help() and refuse() print the text as it stands; an empty text stays empty.
    if (!text_.empty() && text_.back() != '\n') text_ += '\n';
}

bool Usage::asked(int argc, const char* const* argv) {
    // Starts at 1 because argv[0] is the program's name.
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--") return false;
        if (a == "--help" || a == "-h") return true;
    }
    return false;
}

int Usage::help() const {
    std::fputs(text_.c_str(), stdout);
    std::fflush(stdout);
    return kHelpExit;
}

int Usage::refuse(std::string_view why) const {
    // A string_view need not end in a zero byte, so its length is passed as the precision.
    std::fprintf(stderr, "%s: %.*s\n%s", program_.c_str(), static_cast<int>(why.size()), why.data(), text_.c_str());
    return kBadCommandLine;
}

}  // namespace pagepop::engine

/*
 * Decides what to print for a progress step in lineFor, then has show write and flush it; end
 * closes a line left open on a terminal, and the destructor calls it too.
 */
#include "engine/core/ProgressLine.hpp"

#include <unistd.h>

#include <cstdio>

namespace pagepop::engine {

ProgressLine::ProgressLine() : terminal_(::isatty(STDERR_FILENO) == 1) {}

ProgressLine::~ProgressLine() { end(); }

std::string ProgressLine::lineFor(std::int64_t done, std::int64_t total, const std::string& text) {
    if (terminal_) {
        open_ = true;
        return "\r\033[K" + text;
    }
    if (total > 0) {
        // With a total of 200, step 19 gives share 0 and step 20 gives 1. Since lastShare_ starts
        // at -1, step 0 prints too.
        const std::int64_t share = done >= total ? 10 : done * 10 / total;
        if (share == lastShare_) return {};
        lastShare_ = share;
        return text + "\n";
    }
    return done % kPlainEvery == 0 ? text + "\n" : std::string();
}

void ProgressLine::show(std::int64_t done, std::int64_t total, const std::string& text) {
    const std::string line = lineFor(done, total, text);
    if (line.empty()) return;
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

void ProgressLine::end() {
    if (!open_) return;
    std::fputs("\n", stderr);
    open_ = false;
}

}  // namespace pagepop::engine

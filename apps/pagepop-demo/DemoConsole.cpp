/*
 * Keeps the demo's own lines, its progress line and the app's log from running into each other.
 * The constructor diverts the log to a file through a hook, and the destructor gives it back to
 * standard error. Lines printed by say first close an open progress line. The hook and the
 * counters share one File under a mutex, since log messages may come from other threads.
 */
#include "DemoConsole.hpp"

#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "engine/core/Log.hpp"

namespace pagepop::demo {

using namespace pagepop::engine;

struct DemoConsole::File {
    std::mutex mutex;  // the log may be written from any thread
    std::ofstream out;
    int warnings = 0;
    int errors = 0;
};

DemoConsole::DemoConsole(const std::filesystem::path& logFile) : terminal_(::isatty(STDOUT_FILENO) == 1) {
    auto file = std::make_shared<File>();
    file->out.open(logFile, std::ios::trunc);
    if (!file->out) return;
    file_ = file;
    // The hook holds its own share of the File, so the File lives as long as the hook does.
    hook_ = Log::addHook([file](const std::string& message, const std::string& stackTrace, LogKind kind) {
        const std::lock_guard lock(file->mutex);
        file->out << '[' << logKindName(kind) << "] " << message << '\n';
        if (!stackTrace.empty()) file->out << stackTrace << '\n';
        // Flushed after each message, so the file is up to date even if the program ends abruptly.
        file->out.flush();
        if (kind == LogKind::Warning) ++file->warnings;
        if (kind == LogKind::Error || kind == LogKind::Exception || kind == LogKind::Assertion) {
            ++file->errors;
            // A failure is news for whoever runs the demo, not only for the file.
            std::cerr << "pagepop-demo: " << message << std::endl;
        }
    });
    // Turned off only once the hook is in place; if the file did not open, the early return above
    // leaves the echo on.
    Log::setEchoToStandardError(false);
}

DemoConsole::~DemoConsole() {
    endProgress();
    if (file_) {
        // Echo comes back before the hook goes, so a message in between is written twice rather
        // than lost.
        Log::setEchoToStandardError(true);
        Log::removeHook(hook_);
    }
}

void DemoConsole::say(const std::string& line) {
    endProgress();
    std::cout << "[demo] " << line << std::endl;
}

void DemoConsole::progress(std::int64_t frame, std::int64_t total, const std::string& phase) {
    if (!terminal_) {
        // A log file or a pipe: a line per phase, not per frame.
        if (phase != lastPhase_) std::cout << "[demo] frame " << frame << "/" << total << ": " << phase << std::endl;
        lastPhase_ = phase;
        return;
    }
    const int width = 28;
    // 225 of 450 frames fill 28 * 225 / 450 = 14 places; the test avoids a division by zero.
    const auto filled = total > 0 ? static_cast<int>(width * frame / total) : 0;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(width, '.');
    char counts[64];
    std::snprintf(counts, sizeof counts, "%lld/%lld", static_cast<long long>(frame), static_cast<long long>(total));
    // Goes back to the line's start and erases it, so a shorter phase leaves no rest of a longer
    // one.
    std::cout << "\r\033[K[demo] [" << bar << "] frame " << counts << "  " << phase << std::flush;
    lineOpen_ = true;
    lastPhase_ = phase;
}

void DemoConsole::endProgress() {
    if (!lineOpen_) return;
    std::cout << std::endl;
    lineOpen_ = false;
}

int DemoConsole::warnings() const {
    if (!file_) return 0;
    // The hook may be counting on another thread at this moment.
    const std::lock_guard lock(file_->mutex);
    return file_->warnings;
}

int DemoConsole::errors() const {
    if (!file_) return 0;
    const std::lock_guard lock(file_->mutex);
    return file_->errors;
}

}  // namespace pagepop::demo

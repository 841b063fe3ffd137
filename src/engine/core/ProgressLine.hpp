#pragma once
#include <cstdint>
#include <string>

namespace pagepop::engine {

// A command-line program's progress on standard error: one line rewritten in place on a
// terminal; elsewhere (a log file, a pipe) plain lines, one per tenth of the way and one at
// the end, or one per `kPlainEvery` steps when the total is not known.
class ProgressLine {
public:
    static constexpr std::int64_t kPlainEvery = 100;

    ProgressLine();
    // For tests: as on a terminal or not, whatever standard error is.
    explicit ProgressLine(bool terminal) : terminal_(terminal) {}
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Step `done` of `total` (0: not known), described by `text`.
    void show(std::int64_t done, std::int64_t total, const std::string& text);
    // Ends the line on a terminal, so what follows starts on a line of its own.
    void end();

    // What `show` writes for the step, "" for nothing; the writing itself is left to `show`.
    [[nodiscard]] std::string lineFor(std::int64_t done, std::int64_t total, const std::string& text);

private:
    bool terminal_ = false;
    bool open_ = false;
    std::int64_t lastShare_ = -1;
};

}  // namespace pagepop::engine

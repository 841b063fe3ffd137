#pragma once
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "engine/core/Event.hpp"

namespace pagepop::demo {

// What the demo prints: "[demo] ..." lines, and one progress line for the frames, rewritten
// in place on a terminal (elsewhere, a line only when the phase changes). While it lives the
// app's own log goes to a file instead of standard error; warnings and errors are counted,
// and error lines are also said on standard error.
class DemoConsole {
public:
    // Opens (truncates) `logFile`; when it cannot, the log stays on standard error.
    explicit DemoConsole(const std::filesystem::path& logFile);
    ~DemoConsole();
    DemoConsole(const DemoConsole&) = delete;
    DemoConsole& operator=(const DemoConsole&) = delete;

    void say(const std::string& line);
    // Frame `frame` of `total` in `phase`.
    void progress(std::int64_t frame, std::int64_t total, const std::string& phase);
    // Ends the progress line, so what follows starts on a line of its own.
    void endProgress();

    [[nodiscard]] bool logging() const { return file_ != nullptr; }
    [[nodiscard]] int warnings() const;
    [[nodiscard]] int errors() const;

private:
    struct File;
    bool terminal_ = false;
    bool lineOpen_ = false;
    std::string lastPhase_;
    std::shared_ptr<File> file_;
    engine::EventToken hook_{};
};

}  // namespace pagepop::demo

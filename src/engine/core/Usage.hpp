#pragma once
#include <string>
#include <string_view>

namespace pagepop::engine {

// A command-line program's usage text and the two ways it is shown: asked for with --help or
// -h (on standard output, exit code 0), and after a bad command line (the program's name and
// the reason, then the usage, on standard error, exit code 2).
class Usage {
public:
    static constexpr int kHelpExit = 0;
    static constexpr int kBadCommandLine = 2;

    Usage(std::string program, std::string text);

    // True when an argument before a lone "--" is --help or -h.
    [[nodiscard]] static bool asked(int argc, const char* const* argv);

    // Prints the usage on standard output; returns kHelpExit.
    int help() const;
    // Prints "<program>: <why>" and the usage on standard error; returns kBadCommandLine.
    int refuse(std::string_view why) const;

    [[nodiscard]] const std::string& text() const { return text_; }

private:
    std::string program_;
    std::string text_;
};

}  // namespace pagepop::engine

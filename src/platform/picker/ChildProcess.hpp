#pragma once
#include <optional>
#include <string>
#include <vector>

namespace pagepop::platform {

// Runs a program directly (no shell: no argument is ever read as a command) and collects what
// it prints on standard output.
class ChildProcess {
public:
    struct Result {
        int exitCode = -1;  // -1 when it could not be started or was killed
        std::string output;
    };

    // Blocks until the program ends. `argv[0]` is looked up on the PATH.
    [[nodiscard]] static Result run(const std::vector<std::string>& argv, std::size_t maxOutputBytes = 64 * 1024);
    // The full path of `program` on the PATH, or none.
    [[nodiscard]] static std::optional<std::string> find(const std::string& program);
};

}  // namespace pagepop::platform

/*
 * Finds programs on the PATH and runs one to completion. run() points the child's output at a
 * pipe, reads it to the end and only then waits for the child, which could otherwise block on a
 * full pipe. Setup or spawn failures leave the result at -1 with empty output.
 */
#include "platform/picker/ChildProcess.hpp"

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pagepop::platform {

std::optional<std::string> ChildProcess::find(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path || program.empty() || program.find('/') != std::string::npos) return std::nullopt;
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // An empty PATH entry traditionally means the current directory; it is not searched here.
        if (dir.empty()) continue;
        const auto candidate = std::filesystem::path(dir) / program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return std::nullopt;
}

ChildProcess::Result ChildProcess::run(const std::vector<std::string>& argv, std::size_t maxOutputBytes) {
    Result r;
    if (argv.empty()) return r;
    int out[2];
    // Close-on-exec keeps both original pipe ends out of the child; the copy made by dup2 stays
    // open as its standard output.
    if (::pipe2(out, O_CLOEXEC) != 0) return r;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<std::string> args = argv;
    std::vector<char*> raw;
    for (auto& a : args) raw.push_back(a.data());
    raw.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, raw[0], &actions, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return r;
    }
    char buffer[4096];
    // End of file can arrive only because the parent closed its own write end above.
    for (;;) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        // Output past the cap is still read but dropped, which lets the child run to its end.
        if (r.output.size() < maxOutputBytes)
            r.output.append(buffer, std::min(static_cast<std::size_t>(n), maxOutputBytes - r.output.size()));
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace pagepop::platform

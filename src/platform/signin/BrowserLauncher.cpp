/*
 * Finds xdg-open in the PATH directories and starts it with the address as a separate argument. A
 * detached thread then collects the child's exit status, so the caller does not wait for the
 * opener.
 */
#include "platform/signin/BrowserLauncher.hpp"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>

#include "engine/host/OpenContext.hpp"

extern char** environ;

namespace pagepop::platform {

namespace {

bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // Empty entries are skipped, so the working directory is not searched.
        if (dir.empty()) continue;
        std::error_code ec;
        const auto candidate = std::filesystem::path(dir) / program;
        if (std::filesystem::is_regular_file(candidate, ec)) return true;
    }
    return false;
}

}  // namespace

bool BrowserLauncher::available() { return engine::displayAvailable() && onPath("xdg-open"); }

bool BrowserLauncher::open(const std::string& url) {
    std::string program = "xdg-open";
    std::string argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    // posix_spawnp returns an error number directly, so nonzero means no child exists and there is
    // nothing to reap.
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
    // The opener returns once the browser has the page; reap it without holding up the sign-in.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    return true;
}

}  // namespace pagepop::platform

// PagePop, the app a person starts: the camera picture, the start page, then the colouring scene.
#include <atomic>
#include <csignal>
#include <exception>
#include <string>

#include <opencv2/core/utils/logger.hpp>

#include "AppOptions.hpp"
#include "app/shell/AppSession.hpp"
#include "engine/core/Log.hpp"
#include "engine/core/Usage.hpp"

using namespace pagepop::engine;

namespace {

// Written by the signal handler and read by the session's stop check, hence atomic and at
// namespace scope.
std::atomic<bool> stopAsked{false};

// A handler may interrupt the program at almost any point, so it only sets the flag and leaves the
// shutdown to normal code.
extern "C" void askToStop(int) { stopAsked = true; }

}  // namespace

int main(int argc, char** argv) {
    using pagepop::apps::AppOptions;
    using pagepop::app::AppSession;
    const Usage usage("pagepop", AppOptions::usage());
    if (Usage::asked(argc, argv)) return usage.help();
    std::string error;
    auto options = AppOptions::parse(argc, argv, &error);
    if (!options) return usage.refuse(error);
    if (options->help) return usage.help();
    // A missing webcam is reported by PagePop itself, in one line.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    std::signal(SIGINT, askToStop);
    std::signal(SIGTERM, askToStop);
    // Must be set before the options are moved into the session below. The lambda needs no
    // capture, as the flag outlives `main`'s locals.
    options->session.stopRequested = [] { return stopAsked.load(); };
    try {
        AppSession session(std::move(options->session));
        return session.run();
    } catch (const AppSession::StartError& e) {
        // Caught ahead of the general handler to get its own message; both paths return the same
        // exit status.
        pagepop::engine::Log::error(std::string("PagePop cannot start: ") + e.what());
        return AppSession::kExitStartFailed;
    } catch (const std::exception& e) {
        pagepop::engine::Log::exception(std::string("PagePop stopped: ") + e.what());
        return AppSession::kExitStartFailed;
    }
}

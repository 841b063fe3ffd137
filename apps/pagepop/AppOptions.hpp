#pragma once
#include <optional>
#include <string>

#include "app/shell/AppSession.hpp"

namespace pagepop::apps {

// The app's command line: `pagepop [options]`.
struct AppOptions {
    app::AppSessionOptions session;
    bool help = false;
    // Headless without a script and without --seconds.
    static constexpr double kDefaultSeconds = 20;

    // nullopt, with the reason in `error`, for a command line that does not parse.
    [[nodiscard]] static std::optional<AppOptions> parse(int argc, const char* const* argv, std::string* error);
    [[nodiscard]] static const char* usage();
};

}  // namespace pagepop::apps

#pragma once
#include <string>

namespace pagepop::platform {

// The desktop's web browser, reached through xdg-open, started directly (no shell) so that
// nothing in the address is ever read as a command.
class BrowserLauncher {
public:
    // True when a display is there and xdg-open is on the PATH.
    [[nodiscard]] static bool available();
    // Opens `url` in the browser; false when the opener could not be started.
    static bool open(const std::string& url);
};

}  // namespace pagepop::platform

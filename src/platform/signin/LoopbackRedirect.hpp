#pragma once
#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace pagepop::platform {

// The redirect target of a browser sign-in: a listener on 127.0.0.1 on a port of its own
// that waits for the browser to bring back the provider's answer, answers with a short page,
// and hands over the query parameters of the redirect.
class LoopbackRedirect {
public:
    // Throws std::runtime_error when no port can be had.
    LoopbackRedirect();
    ~LoopbackRedirect();
    LoopbackRedirect(const LoopbackRedirect&) = delete;
    LoopbackRedirect& operator=(const LoopbackRedirect&) = delete;

    [[nodiscard]] int port() const { return port_; }
    // "http://127.0.0.1:<port>/callback"
    [[nodiscard]] std::string redirectUri() const;

    // Waits for a request to the callback path whose "state" parameter equals `state`, and
    // returns its parameters; other requests get an error page and the wait goes on. None when
    // `timeout` passes or `stop` turns true first.
    [[nodiscard]] std::optional<std::map<std::string, std::string>> await(const std::string& state,
                                                                          std::chrono::milliseconds timeout,
                                                                          const std::atomic<bool>& stop);

    // The parameters of a query text ("a=1&b=x%20y"), decoded.
    [[nodiscard]] static std::map<std::string, std::string> parseQuery(const std::string& query);

private:
    int socket_ = -1;
    int port_ = 0;
};

}  // namespace pagepop::platform

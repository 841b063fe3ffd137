#pragma once
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/LoopbackReply.hpp"
#include "support/RecordedRequest.hpp"

namespace pagepop::test {

// An HTTP or HTTPS server on 127.0.0.1 (a free port) for tests: records every request and form
// it receives and answers as told, per path or for all paths. Serves GET and POST on any path.
class LoopbackServer {
public:
    struct Options {
        bool https = false;
        // Names the HTTPS certificate is issued for (IPv4 addresses and DNS names).
        std::vector<std::string> certificateNames = {"127.0.0.1", "localhost"};
        // Requests handled at once; more wait for a free thread.
        std::size_t threads = 64;
    };

    LoopbackServer();
    explicit LoopbackServer(Options options);
    // Releases stalled requests and stops. A client still holding an idle connection makes this
    // wait up to a second, so destroy clients first.
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    [[nodiscard]] int port() const;
    // "http://127.0.0.1:<port>" (or https) followed by `path`.
    [[nodiscard]] std::string url(std::string_view path = "/") const;
    // HTTPS: a PEM file holding the CA that issued the server's certificate; empty for HTTP.
    [[nodiscard]] const std::filesystem::path& caBundle() const;

    // The answer for paths without one of their own (initially LoopbackReply::ok()).
    void setReply(LoopbackReply reply);
    // The answer for exactly `path` (no query).
    void setReply(const std::string& path, LoopbackReply reply);

    [[nodiscard]] std::vector<RecordedRequest> requests() const;
    [[nodiscard]] std::size_t requestCount() const;
    void clearRequests();
    // Waits until at least `count` requests have been recorded; false if `timeout` passed first.
    [[nodiscard]] bool waitForRequests(std::size_t count,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

    // Requests being held by a stall right now.
    [[nodiscard]] std::size_t stalledCount() const;
    [[nodiscard]] bool waitForStalled(std::size_t count,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Lets every request stalled so far answer, and returns once they have resumed; later
    // requests stall again while the reply says so.
    void releaseStalls();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pagepop::test

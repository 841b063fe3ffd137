#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <thread>

#include "engine/core/Settings.hpp"
#include "platform/http/HttpClient.hpp"

namespace pagepop::platform {

// The real client: libcurl's multi interface, driven by one worker thread per client, so no
// socket or TLS work ever runs on the main thread. poll() hands the worker's progress and
// results over to the requests.
//
// Settings read once, at construction:
//   "http.caBundle" (env PAGEPOP_HTTP_CA_BUNDLE)  a PEM file of CA certificates trusted in
//       addition to the system's; relative paths resolve against the settings file's folder.
//   "http.maxConcurrent" (default 16)  transfers running at once; more wait, highest priority first.
//   "http.connectTimeoutSeconds" (default 30)
//   "http.maxResponseBytes" (default 64 MiB)  a larger response body fails the request.
class CurlHttpClient final : public HttpClient {
public:
    explicit CurlHttpClient(const engine::Settings& settings = engine::Settings::global());
    // Stops every transfer and the worker. Requests still alive keep their last values.
    ~CurlHttpClient() override;
    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;

    [[nodiscard]] std::unique_ptr<HttpRequest> send(const std::string& url, const HttpForm* form) override;
    void poll() override;

    // Transfers waiting or running on the worker right now (diagnostics, tests).
    [[nodiscard]] std::size_t transfersInFlight() const;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    std::thread worker_;
};

}  // namespace pagepop::platform

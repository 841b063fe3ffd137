#pragma once
#include <atomic>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace pagepop::platform {

// Blocking HTTPS exchanges with the account provider, for the sign-in worker: libcurl with
// the peer and host always verified, HTTPS only, no redirects followed.
class OidcHttp {
public:
    struct Options {
        std::string caBundle;  // extra CA file; empty for the system's
        std::chrono::milliseconds timeout{30000};
        std::size_t maxResponseBytes = 1024 * 1024;
    };
    struct Response {
        long status = 0;
        std::string body;
        std::string error;  // transport failure; empty when a response arrived
        [[nodiscard]] bool ok() const { return error.empty() && status >= 200 && status < 300; }
    };

    // `stop`, when it turns true, ends a running exchange with an error.
    OidcHttp(Options options, const std::atomic<bool>& stop);

    [[nodiscard]] Response get(const std::string& url) const;
    // A POST of application/x-www-form-urlencoded fields.
    [[nodiscard]] Response postForm(const std::string& url,
                                    const std::vector<std::pair<std::string, std::string>>& fields) const;

    // The fields as an application/x-www-form-urlencoded text.
    [[nodiscard]] static std::string encodeForm(const std::vector<std::pair<std::string, std::string>>& fields);

private:
    Response perform(const std::string& url, const std::string* body) const;

    Options options_;
    const std::atomic<bool>& stop_;
};

}  // namespace pagepop::platform

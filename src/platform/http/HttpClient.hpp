#pragma once
#include <memory>
#include <string>

#include "platform/http/HttpForm.hpp"
#include "platform/http/HttpRequest.hpp"

namespace pagepop::platform {

// Makes HTTP requests. Used from one thread (the main thread), like its requests.
class HttpClient {
public:
    virtual ~HttpClient() = default;

    // Starts a request at once: a POST of `form` as multipart/form-data, or a GET when `form`
    // is null. The form is copied. Failures to start show as a done request with an error.
    [[nodiscard]] virtual std::unique_ptr<HttpRequest> send(const std::string& url, const HttpForm* form) = 0;

    // Brings every request up to date with its transfer. The frame loop calls it once per
    // frame; it never blocks.
    virtual void poll() = 0;

protected:
    HttpClient() = default;
};

}  // namespace pagepop::platform

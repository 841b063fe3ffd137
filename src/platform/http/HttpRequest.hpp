#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/http/ThreadPriority.hpp"

namespace pagepop::platform {

// One HTTP exchange, running from the moment it is made. It belongs to the thread that made it
// (the main thread); its values change only in HttpClient::poll(), so they hold still between
// two polls. Destroying it stops the transfer.
class HttpRequest {
public:
    // The error text of a cancelled request.
    static constexpr std::string_view cancelledError = "Request cancelled";

    virtual ~HttpRequest() = default;
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    [[nodiscard]] virtual const std::string& url() const = 0;
    // True once the exchange has ended: answered, failed or cancelled.
    [[nodiscard]] virtual bool isDone() const = 0;
    // Share of the bytes moved so far, upload and download together, 0 to 1; 1 once done.
    [[nodiscard]] virtual float progress() const = 0;
    // Share of the response received so far, 0 to 1; 1 once done. A re-sent form moves
    // progress() from 0 again but not this, so a stall rule can tell a server that takes the
    // form and never answers from one that answers.
    [[nodiscard]] virtual float responseProgress() const = 0;
    // Bytes of the request body sent so far.
    [[nodiscard]] virtual std::int64_t bytesSent() const = 0;
    // Empty when there is no error. Otherwise the transport's message, the status line of a
    // response with status 400 or more (as received), or cancelledError.
    [[nodiscard]] virtual const std::string& error() const = 0;
    [[nodiscard]] bool hasError() const { return !error().empty(); }
    // The response body once done (kept when the request failed too); empty before.
    [[nodiscard]] virtual const std::string& text() const = 0;
    [[nodiscard]] std::span<const std::uint8_t> bytes() const {
        const std::string& body = text();
        return {reinterpret_cast<const std::uint8_t*>(body.data()), body.size()};
    }
    // Status code of the last response, 0 while none has arrived.
    [[nodiscard]] virtual int status() const = 0;

    [[nodiscard]] virtual ThreadPriority priority() const = 0;
    virtual void setPriority(ThreadPriority priority) = 0;

    // Stops the transfer and makes the request done with cancelledError; nothing once done.
    virtual void cancel() = 0;

protected:
    HttpRequest() = default;
};

}  // namespace pagepop::platform

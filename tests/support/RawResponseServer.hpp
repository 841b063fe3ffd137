#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace pagepop::test {

// A plain-HTTP server on 127.0.0.1 that reads each request (head and Content-Length body) and
// answers it with the same raw bytes, then closes the connection: for status lines, reason
// phrases and framing that an ordinary server library will not send.
class RawResponseServer {
public:
    enum class Mode {
        AnswerAndClose,  // every request answered, then the connection closed
        // GETs answered on a connection kept open (the response must say keep-alive and give
        // its length); a POST is read whole and its connection closed without an answer.
        KeepGetsDropPosts,
    };
    explicit RawResponseServer(std::string response, Mode mode = Mode::AnswerAndClose);
    ~RawResponseServer();
    RawResponseServer(const RawResponseServer&) = delete;
    RawResponseServer& operator=(const RawResponseServer&) = delete;

    [[nodiscard]] int port() const;
    [[nodiscard]] std::string url(std::string_view path = "/") const;
    // Requests answered so far.
    [[nodiscard]] std::size_t requestCount() const;
    // POST requests read whole so far (answered or dropped).
    [[nodiscard]] std::size_t postCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pagepop::test

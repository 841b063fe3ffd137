#pragma once
#include <string>

namespace pagepop::test {

// How LoopbackServer answers a request.
struct LoopbackReply {
    enum class Kind {
        Respond,           // status and body
        CloseMidResponse,  // status 200 announcing the whole body, sends its first half, then closes
        Stall,             // sends nothing until releaseStalls() or the server stops, then responds
    };
    Kind kind = Kind::Respond;
    int status = 200;
    std::string body = "ok";
    std::string contentType = "text/plain";

    static LoopbackReply ok(std::string body = "ok") { return {Kind::Respond, 200, std::move(body)}; }
    static LoopbackReply withStatus(int status, std::string body = {}) {
        return {Kind::Respond, status, std::move(body)};
    }
    static LoopbackReply closeMidResponse(std::string body = std::string(4096, 'x')) {
        return {Kind::CloseMidResponse, 200, std::move(body)};
    }
    // Stalls, then answers with `status` and `body`.
    static LoopbackReply stall(int status = 200, std::string body = "ok") {
        return {Kind::Stall, status, std::move(body)};
    }
};

}  // namespace pagepop::test

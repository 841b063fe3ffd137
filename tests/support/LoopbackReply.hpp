#pragma once
#include <string>
#include <utility>
#include <vector>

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
    std::vector<std::pair<std::string, std::string>> headers;  // added to the response

    static LoopbackReply ok(std::string body = "ok") { return make(Kind::Respond, 200, std::move(body)); }
    static LoopbackReply withStatus(int status, std::string body = {}) {
        return make(Kind::Respond, status, std::move(body));
    }
    static LoopbackReply closeMidResponse(std::string body = std::string(4096, 'x')) {
        return make(Kind::CloseMidResponse, 200, std::move(body));
    }
    // Sends the client on to `location` (301, 302, 303, 307 or 308).
    static LoopbackReply redirect(int status, std::string location) {
        LoopbackReply r = make(Kind::Respond, status, "moved");
        r.headers.emplace_back("Location", std::move(location));
        return r;
    }
    // Stalls, then answers with `status` and `body`.
    static LoopbackReply stall(int status = 200, std::string body = "ok") {
        return make(Kind::Stall, status, std::move(body));
    }

private:
    static LoopbackReply make(Kind kind, int status, std::string body) {
        LoopbackReply r;
        r.kind = kind;
        r.status = status;
        r.body = std::move(body);
        return r;
    }
};

}  // namespace pagepop::test

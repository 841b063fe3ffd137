// Whatever a server answers (status line, headers, framing, body) must end the request with a
// result or an error, progress within 0..1, and nothing read past a buffer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/core/Settings.hpp"
#include "platform/http/CurlHttpClient.hpp"

namespace {

// Answers each connection on 127.0.0.1 with the current input, then closes it.
class Server {
public:
    // Binds port 0 on the loopback address, so the kernel picks a free port and several fuzzing
    // processes can run side by side; getsockname then writes the chosen port back into addr. A
    // failure of any step traps, since no input could be tested without the server.
    Server() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            __builtin_trap();
        port_ = ntohs(addr.sin_port);
        std::thread([this] { run(); }).detach();  // lives as long as the fuzzing process
    }
    // Called by the fuzzing thread while run() reads the same string on the server thread, hence
    // the lock.
    void set(std::string response) {
        std::lock_guard lock(mutex_);
        response_ = std::move(response);
    }
    [[nodiscard]] std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/fuzz"; }

private:
    void run() {
        for (;;) {
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            std::string head;
            char buffer[4096];
            // Waits for the blank line that ends the request head. Answering and closing with
            // request bytes still unread could reset the connection and lose the response.
            while (head.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                head.append(buffer, static_cast<std::size_t>(n));
            }
            std::string response;
            {
                // Copies the response so that the lock is not held during the sends, where a slow
                // reader would block set().
                std::lock_guard lock(mutex_);
                response = response_;
            }
            for (std::size_t sent = 0; sent < response.size();) {
                // send may accept only part of the data, so the loop continues from the bytes
                // already sent. MSG_NOSIGNAL turns a write to a connection the client has closed
                // into an error; the default SIGPIPE would end the process.
                const ssize_t n = ::send(c, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            ::shutdown(c, SHUT_RDWR);
            ::close(c);
        }
    }
    int fd_ = -1;
    int port_ = 0;
    std::mutex mutex_;
    std::string response_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Server and client are built on the first input and reused for every later one, so a run
    // costs one request and no new listener or thread.
    static Server server;
    static auto client = [] {
        pagepop::engine::Settings s;
        s.set("http.maxResponseBytes", 65536.0);
        s.set("http.connectTimeoutSeconds", 2.0);
        return std::make_unique<pagepop::platform::CurlHttpClient>(s);
    }();
    // Must come before send(): the server answers with whatever response is stored once the
    // request head has arrived.
    server.set(std::string(reinterpret_cast<const char*>(data), size));
    auto request = client->send(server.url(), nullptr);
    // Bounds each input to about five seconds. Reaching the limit is not treated as a failure; the
    // run just ends.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!request->isDone() && std::chrono::steady_clock::now() < limit) {
        client->poll();
        const float p = request->progress(), r = request->responseProgress();
        // The ranges are tested in negated form so that NaN traps too: every comparison with NaN
        // is false, so p < 0 || p > 1 would let it through.
        if (!(p >= 0.0f && p <= 1.0f) || !(r >= 0.0f && r <= 1.0f)) __builtin_trap();
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    // The same number as http.maxResponseBytes above: a text of 65536 bytes passes, 65537 traps.
    // The text is read only once the request is done.
    if (request->isDone() && request->text().size() > 65536) __builtin_trap();
    return 0;
}

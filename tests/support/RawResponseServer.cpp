/*
 * Accepts connections on a loopback socket and sends fixed bytes as the answer to the requests
 * that arrive. One thread polls the listening socket; it serves a connection itself in
 * AnswerAndClose mode and starts a thread per connection in KeepGetsDropPosts mode. serve() reads
 * a connection request by request and updates the atomic counters that tests read. To stop, the
 * destructor signals an eventfd that the poll calls also watch, then joins the threads before it
 * closes the descriptors.
 */
#include "support/RawResponseServer.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <stdexcept>
#include <thread>
#include <vector>

namespace pagepop::test {

namespace {

// The value of Content-Length in a request head, 0 when absent.
std::size_t contentLength(const std::string& head) {
    std::string lowered(head.size(), '\0');
    std::transform(head.begin(), head.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The leading line break makes the match start at a header name, so `X-Content-Length:` does
    // not count. The searched text is 17 characters long, so for `Content-Length: 12` parsing
    // begins at " 12" and gives 12.
    const auto at = lowered.find("\r\ncontent-length:");
    if (at == std::string::npos) return 0;
    return static_cast<std::size_t>(std::strtoull(lowered.c_str() + at + 17, nullptr, 10));
}

// Serves one connection; gives up when `wakeFd` fires (the server is stopping).
void serve(int fd, int wakeFd, const std::string& response, RawResponseServer::Mode mode, std::atomic<std::size_t>& answered,
           std::atomic<std::size_t>& posts) {
    // Bytes read past the end of one request stay here and begin the next.
    std::string received;
    char buffer[16384];
    for (;;) {
        std::size_t headEnd = std::string::npos;
        std::size_t needed = 0;
        for (;;) {
            if (headEnd == std::string::npos) {
                headEnd = received.find("\r\n\r\n");
                // Head, blank line and body together: a head that ends at 60 with a 12-byte body
                // gives 60 + 4 + 12 = 76.
                if (headEnd != std::string::npos) needed = headEnd + 4 + contentLength(received.substr(0, headEnd));
            }
            if (headEnd != std::string::npos && received.size() >= needed) break;
            pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 || fds[1].revents != 0) return;
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            received.append(buffer, static_cast<std::size_t>(n));
        }
        // Has to be checked before the erase below removes the request line.
        const bool post = received.rfind("POST ", 0) == 0;
        received.erase(0, needed);
        if (post) posts.fetch_add(1);
        if (post && mode == RawResponseServer::Mode::KeepGetsDropPosts) return;
        std::size_t sent = 0;
        while (sent < response.size()) {
            // send() may take just part of the data, hence the loop. MSG_NOSIGNAL turns a closed
            // peer into an error return instead of a SIGPIPE, which would end the test process.
            const ssize_t n = ::send(fd, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<std::size_t>(n);
        }
        answered.fetch_add(1);
        if (mode == RawResponseServer::Mode::AnswerAndClose) return;
    }
}

}  // namespace

struct RawResponseServer::Impl {
    std::string response;
    int listenFd = -1;
    int wakeFd = -1;
    int port = 0;
    Mode mode = Mode::AnswerAndClose;
    std::atomic<std::size_t> answered{0};
    std::atomic<std::size_t> posts{0};
    std::thread thread;
    // The accept thread adds to this until the destructor has joined it; after that the destructor
    // alone uses it, so it needs no lock.
    std::vector<std::thread> connections;  // joined when the server stops

    void run() {
        for (;;) {
            pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents != 0) return;
            const int fd = ::accept(listenFd, nullptr, nullptr);
            if (fd < 0) continue;
            auto connection = [this, fd] {
                serve(fd, wakeFd, response, mode, answered, posts);
                ::shutdown(fd, SHUT_RDWR);
                ::close(fd);
            };
            // A kept connection must not hold up the next one.
            if (mode == Mode::AnswerAndClose) connection();
            else connections.emplace_back(connection);
        }
    }
};

RawResponseServer::RawResponseServer(std::string response, Mode mode) : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    m.response = std::move(response);
    m.mode = mode;
    m.listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    m.wakeFd = ::eventfd(0, EFD_CLOEXEC);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (m.listenFd < 0 || m.wakeFd < 0 || ::bind(m.listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m.listenFd, 64) != 0 || ::getsockname(m.listenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        // The destructor does not run when the constructor throws, so the descriptors are closed
        // here.
        if (m.listenFd >= 0) ::close(m.listenFd);
        if (m.wakeFd >= 0) ::close(m.wakeFd);
        throw std::runtime_error("the raw response server could not listen on 127.0.0.1");
    }
    // getsockname() has replaced port 0 with the one the system picked.
    m.port = ntohs(addr.sin_port);
    m.thread = std::thread([&m] { m.run(); });
}

RawResponseServer::~RawResponseServer() {
    Impl& m = *impl_;
    // Nothing reads the eventfd, so it stays readable and this one write wakes the accept loop and
    // the connection threads alike.
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m.wakeFd, &one, sizeof one);
    m.thread.join();
    for (auto& c : m.connections) c.join();
    ::close(m.listenFd);
    ::close(m.wakeFd);
}

int RawResponseServer::port() const { return impl_->port; }

std::size_t RawResponseServer::postCount() const { return impl_->posts.load(); }

std::string RawResponseServer::url(std::string_view path) const {
    std::string u = "http://127.0.0.1:" + std::to_string(impl_->port);
    if (path.empty() || path.front() != '/') u += '/';
    u += path;
    return u;
}

std::size_t RawResponseServer::requestCount() const { return impl_->answered.load(); }

}  // namespace pagepop::test

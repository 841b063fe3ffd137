/*
 * Runs a one-purpose HTTP listener that catches the browser's return from the provider. The
 * constructor binds and listens, so redirectUri can name a port that already takes connections
 * before the browser is sent off. await then accepts one connection at a time, reads its request
 * line, checks path and state, answers with a short page and closes it. Requests that do not fit
 * leave the wait running; the matching one ends it with its decoded parameters, whether they
 * report success or an error.
 */
#include "platform/signin/LoopbackRedirect.hpp"

#include <cstring>
#include <memory>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <curl/curl.h>

namespace pagepop::platform {

namespace {

constexpr const char* kCallbackPath = "/callback";
// Checked before each read, so the text can pass this size by less than one 2048-byte buffer.
constexpr std::size_t kMaxRequestBytes = 16 * 1024;

// Plus signs become spaces before the percent codes are decoded. The other order would also turn
// an encoded plus into a space: "a%2Bb+c" must give "a+b c".
std::string unescape(const std::string& s) {
    std::string plus = s;
    for (char& c : plus)
        if (c == '+') c = ' ';
    int length = 0;
    char* raw = curl_easy_unescape(nullptr, plus.c_str(), static_cast<int>(plus.size()), &length);
    std::string out = raw ? std::string(raw, static_cast<std::size_t>(length)) : std::string();
    curl_free(raw);
    return out;
}

// A timeout, a poll error and a hang-up without data all count as not readable.
bool waitReadable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0 && (p.revents & POLLIN);
}

void sendAll(int fd, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        // MSG_NOSIGNAL turns a write to a closed browser connection into an error return instead
        // of a SIGPIPE that could end the process. A send may take part of the text, hence the
        // loop.
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

void answer(int fd, int status, const std::string& message) {
    const std::string body = "<!doctype html><html><body><p>" + message + "</p></body></html>";
    const std::string reason = status == 200 ? "OK" : (status == 404 ? "Not Found" : "Bad Request");
    sendAll(fd, "HTTP/1.1 " + std::to_string(status) + " " + reason +
                    "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nConnection: close\r\n"
                    "Content-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body);
}

// The request target of one request, read within `ms`; empty when none came.
std::string readTarget(int fd, int ms) {
    // Reading stops once the first line is complete, since the headers are not used. From "GET
    // /callback?a=1 HTTP/1.1" the result is the text between position 4 and the next space,
    // "/callback?a=1". Other methods give an empty target, which await answers with 404.
    std::string head;
    char buffer[2048];
    while (head.find("\r\n") == std::string::npos && head.size() < kMaxRequestBytes) {
        if (!waitReadable(fd, ms)) return {};
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return {};
        head.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string line = head.substr(0, head.find("\r\n"));
    if (line.rfind("GET ", 0) != 0) return {};
    const auto end = line.find(' ', 4);
    return end == std::string::npos ? std::string() : line.substr(4, end - 4);
}

}  // namespace

LoopbackRedirect::LoopbackRedirect() {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0) throw std::runtime_error("could not open a socket for the sign-in redirect");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname below reads back which one it was.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    // The destructor does not run when a constructor throws, so the socket is closed here before
    // the exception leaves.
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(socket_, 8) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(socket_);
        throw std::runtime_error("could not listen on 127.0.0.1 for the sign-in redirect");
    }
    port_ = ntohs(addr.sin_port);
}

LoopbackRedirect::~LoopbackRedirect() {
    if (socket_ >= 0) ::close(socket_);
}

std::string LoopbackRedirect::redirectUri() const {
    return "http://127.0.0.1:" + std::to_string(port_) + kCallbackPath;
}

std::map<std::string, std::string> LoopbackRedirect::parseQuery(const std::string& query) {
    std::map<std::string, std::string> out;
    std::size_t start = 0;
    // For "a=1&b" the pairs are "a=1" and "b"; start then becomes 6, past the size of 5, and the
    // loop ends. A name without "=" gets an empty value, and empty pairs, as in "a=1&&b=2", are
    // dropped.
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string pair = query.substr(start, end - start);
        if (!pair.empty()) {
            const auto eq = pair.find('=');
            const std::string name = unescape(pair.substr(0, eq));
            const std::string value = eq == std::string::npos ? std::string() : unescape(pair.substr(eq + 1));
            out.emplace(name, value);  // the first of repeated names counts
        }
        start = end + 1;
    }
    return out;
}

std::optional<std::map<std::string, std::string>> LoopbackRedirect::await(const std::string& state,
                                                                           std::chrono::milliseconds timeout,
                                                                           const std::atomic<bool>& stop) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!stop.load()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        // Waits are cut to 100 ms so that a change of stop is noticed soon, even when the deadline
        // is minutes away.
        if (!waitReadable(socket_, static_cast<int>(std::min<long long>(left.count(), 100)))) continue;
        const int client = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        const std::string target = readTarget(client, 2000);
        // Without a "?" q is npos, and the substr below then takes the whole target as the path.
        const auto q = target.find('?');
        const std::string path = target.substr(0, q);
        if (path != kCallbackPath) {
            answer(client, 404, "Not found.");
            ::close(client);
            continue;
        }
        auto params = parseQuery(q == std::string::npos ? std::string() : target.substr(q + 1));
        auto it = params.find("state");
        if (it == params.end() || it->second != state) {
            // Not the answer to our request: someone else's page or a stale tab.
            answer(client, 400, "This sign-in link is not the one this app is waiting for.");
            ::close(client);
            continue;
        }
        // A refusal from the provider is also a valid answer once the state matches: the page text
        // differs, and the caller finds "error" in the returned parameters.
        answer(client, 200, params.count("error") ? "Sign-in was not completed. You can close this window."
                                                  : "Signed in. You can close this window and go back to PagePop.");
        ::close(client);
        return params;
    }
    return std::nullopt;
}

}  // namespace pagepop::platform

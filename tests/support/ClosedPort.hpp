#pragma once
#include <string>
#include <string_view>

namespace pagepop::test {

// A port on 127.0.0.1 that nothing listens on, for as long as this lives: a socket bound to it
// that never listens, so connecting is refused. A port freed by a stopped server is not enough,
// as the test programs running beside this one may be handed it for a server of their own.
class ClosedPort {
public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;

    [[nodiscard]] int port() const { return port_; }
    // "<scheme>://127.0.0.1:<port>" followed by `path`.
    [[nodiscard]] std::string url(std::string_view scheme = "http", std::string_view path = "/") const;

private:
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace pagepop::test

// The request runner against a loopback server that misbehaves at random: a thousand requests,
// every callback exactly once (none for a request whose caller went away), no transfer left
// running, the overlay off at the end.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "NetTest.hpp"
#include "app/net/ErrorLogCollector.hpp"

namespace pagepop {
namespace {

using app::WWWHandler;
using engine::RoutineHandle;
using engine::SceneObject;

// Each connection gets one fault, drawn from a seeded generator: an answer, an error status,
// a cut body, a close without an answer, garbage, a short hold before the answer, a trickle.
class FaultyServer {
public:
    // The address is zeroed apart from family and host, so the port is 0 and the system picks a
    // free one; getsockname reads it back for url(). The socket already listens when the thread
    // starts, so a request made right after construction waits in the backlog and is not refused.
    // The thread starts in the body, when every member it uses has been constructed.
    explicit FaultyServer(std::uint32_t seed) : random_(seed) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 256) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("the faulty server could not listen");
        port_ = ntohs(addr.sin_port);
        accepter_ = std::thread([this] { run(); });
    }
    // The flag goes up before the joins, because the accept loop and the serving threads end by
    // looking at it. The accepter is joined first: it alone appends to connections_, so after that
    // join the list can no longer grow while it is walked.
    ~FaultyServer() {
        stopping_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        accepter_.join();
        for (auto& t : connections_) t.join();
        ::close(fd_);
    }
    [[nodiscard]] std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    void run() {
        while (!stopping_) {
            // The timeout of 50 ms brings the loop back to the stopping flag even when nobody
            // connects.
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            int fault = 0;
            {
                std::lock_guard lock(mutex_);
                // Both ends of the range count, so there are eight outcomes, and 7 lands in the
                // default branch of serve(), the 404. The seed fixes the sequence of faults in
                // order of acceptance; which request meets which fault still depends on the order
                // in which the connections arrive.
                fault = std::uniform_int_distribution<int>(0, 7)(random_);
            }
            connections_.emplace_back([this, c, fault] { serve(c, fault); });
        }
    }

    // One ::send may take only part of the bytes, so the loop goes on from what was taken.
    // MSG_NOSIGNAL turns a peer that has hung up into an error return; without it the SIGPIPE
    // would end the whole test process.
    void send(int c, const std::string& bytes) {
        for (std::size_t sent = 0; sent < bytes.size() && !stopping_;) {
            const ssize_t n = ::send(c, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<std::size_t>(n);
        }
    }

    void serve(int c, int fault) {
        // The whole request: head, then as many body bytes as announced.
        std::string in;
        char buffer[8192];
        // npos means that the end of the head has not been seen yet. After that, need is the
        // length of the whole request in bytes.
        std::size_t need = std::string::npos;
        while (!stopping_ && (need == std::string::npos || in.size() < need)) {
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            in.append(buffer, static_cast<std::size_t>(n));
            const auto end = in.find("\r\n\r\n");
            if (need == std::string::npos && end != std::string::npos) {
                const auto at = in.find("Content-Length: ");
                // The 16 skips "Content-Length: " itself, and stoul stops at the first character
                // that is no digit. With the blank line found at 116 and a length of 20000, need
                // is 116 + 4 + 20000 = 20120. A match behind the head belongs to the body and does
                // not count; without the header the body is taken as empty.
                need = end + 4 + (at != std::string::npos && at < end ? std::stoul(in.substr(at + 16)) : 0);
            }
        }
        const std::string body = "answer";
        const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\nConnection: close\r\n\r\n" + body;
        switch (fault) {
            case 0: send(c, ok); break;
            case 1: send(c, "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 4\r\nConnection: close\r\n\r\ndown"); break;
            // Announces 1000 bytes and sends 4, so the close falls in the middle of the body.
            case 2: send(c, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\npart"); break;
            case 3: break;  // closed without an answer
            case 4: send(c, "\x01\x02 not http at all\r\n\r\n"); break;
            case 5:
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                send(c, ok);
                break;
            case 6:
                // One byte per send: the 63 bytes of the answer are spread over about 19 ms or
                // more, so the head arrives in pieces as well.
                for (char ch : ok) {
                    send(c, std::string(1, ch));
                    std::this_thread::sleep_for(std::chrono::microseconds(300));
                }
                break;
            default: send(c, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"); break;
        }
        ::shutdown(c, SHUT_RDWR);
        ::close(c);
    }

    std::mt19937 random_;
    std::mutex mutex_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread accepter_;
    std::vector<std::thread> connections_;  // the accepter's only, joined at the end
};

class HandlerSoak : public test::NetTest {
protected:
    // The member initialisers run before this body, so placeHandler() has already been called when
    // the real client is set up.
    HandlerSoak() {
        client = useRealClient();
        collectTo(collector.url("/"), collector.url("/"));
    }
    // The body of a destructor runs before the members go, so both servers still exist while the
    // client is dropped.
    ~HandlerSoak() override { dropClient(); }

    test::LoopbackServer collector;
    FaultyServer server{20261225};
    std::shared_ptr<platform::CurlHttpClient> client;
    WWWHandler& handler = placeHandler();
};

// Twenty batches of fifty, each at rest before the next begins. Calls are counted by request
// number, so a callback that comes twice shows as 2 and one that never comes as 0.
TEST_F(HandlerSoak, AThousandRequestsWithRandomFaultsEachCallBackOnce) {
    constexpr int kRequests = 1000;
    constexpr int kBatch = 50;
    std::mt19937 random(7);
    std::map<int, int> callbacks;  // request -> times called back
    std::vector<int> abandoned;    // requests whose caller went away
    platform::HttpForm form;
    form.addField("name", "Ana");
    form.addFile("texture", std::vector<std::uint8_t>(20000, 7), "page.png", "image/png");

    for (int first = 0; first < kRequests; first += kBatch) {
        std::vector<SceneObject*> callers;
        std::vector<RoutineHandle> running;
        for (int i = first; i < first + kBatch; ++i) {
            SceneObject& caller = engine.createObject("Caller" + std::to_string(i));
            callers.push_back(&caller);
            const std::string url = server.url("/r" + std::to_string(i));
            // Mixes the kinds of request by number: 3 is a download, 1 an upload with the form, 2
            // an upload without one, and 4 an upload without one that also passes false as its
            // last argument.
            const bool upload = i % 3 != 0;
            if (upload) {
                running.push_back(handler.UploadHandle(
                    url, url, i % 2 ? &form : nullptr, [&callbacks, i](const std::string&, bool) { ++callbacks[i]; }, caller,
                    i % 4 != 0));
            } else {
                running.push_back(handler.DownloadHandle(
                    url, url, nullptr,
                    [&callbacks, i](const std::string&, std::optional<std::span<const std::uint8_t>>, bool) { ++callbacks[i]; },
                    caller, true));
            }
        }
        // Some callers go away while their request runs: deactivated or destroyed.
        for (int k = 0; k < 3; ++k) {
            // The same caller can be drawn more than once. A destroyed one is null by then and is
            // skipped; one deactivated at k = 1 can still be destroyed at k = 2. Its number then
            // stands twice in abandoned, which changes nothing, since that list is only searched.
            const int pick = std::uniform_int_distribution<int>(0, kBatch - 1)(random);
            SceneObject*& caller = callers[static_cast<std::size_t>(pick)];
            if (!caller) continue;
            abandoned.push_back(first + pick);
            if (k % 2) {
                caller->setActive(false);
            } else {
                caller->destroy();
                caller = nullptr;
            }
        }
        // Frames of a second: a request that stalls goes through the whole stall rule too.
        ASSERT_TRUE(runUntil(
            [&] {
                // The handles are asked, not the callback counts, because an abandoned request
                // ends without calling back.
                for (const RoutineHandle& h : running)
                    if (handler.isRunning(h)) return false;
                return true;
            },
            1.0f, std::chrono::seconds(120)))
            << "batch from " << first;
        // Deactivated callers kept their pointers and are destroyed here with the rest; those
        // destroyed above are null.
        for (SceneObject* caller : callers)
            if (caller) caller->destroy();
        engine.runFrame(0.0f);
    }

    for (int i = 0; i < kRequests; ++i) {
        // At most 60 of the 1000 requests can be lost, three draws in each of the twenty batches;
        // the others must have called back exactly once.
        const bool lost = std::find(abandoned.begin(), abandoned.end(), i) != abandoned.end();
        EXPECT_EQ(callbacks.count(i) ? callbacks[i] : 0, lost ? 0 : 1) << "request " << i;
    }
    EXPECT_FALSE(overlayOn(handler));
    // Every transfer, the reports' included, ends.
    runFrames(40, 1.0f);
    EXPECT_TRUE(runUntil([&] { return client->transfersInFlight() == 0; }, 1.0f, std::chrono::seconds(60)));
}

}  // namespace
}  // namespace pagepop

/*
 * Runs an httplib server on its own thread and plays back the replies a test has set. GET and POST
 * requests both end in Impl::handle, which records the request, picks a reply by path and, for a
 * stall, blocks its worker thread until it is released. Tests and workers share the state in Impl
 * under one mutex, and one condition variable announces new requests and changes in the stalls.
 * The constructor returns once the accept loop runs; the destructor frees stalled workers before
 * it joins the server thread.
 */
#include "support/LoopbackServer.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

#include <sys/socket.h>

#include <httplib.h>

#include "support/TestCertificates.hpp"

namespace pagepop::test {

namespace {

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// create_directory() returns false when the folder already exists, so a name in use leads to
// another random one; after 16 such clashes it gives up.
std::filesystem::path makeTempDir() {
    std::random_device rd;
    for (int attempt = 0; attempt < 16; ++attempt) {
        auto dir = std::filesystem::temp_directory_path() / ("pagepop-loopback-" + std::to_string(rd()));
        if (std::filesystem::create_directory(dir)) return dir;
    }
    throw std::runtime_error("could not make a temporary folder for the test certificates");
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("could not write " + path.string());
}

// Lets us reach the listening socket, whose backlog the library keeps too short for many
// clients connecting at once (the overflow costs each a one-second SYN retry).
template <class Base>
struct Listener : Base {
    using Base::Base;
    // Calling listen() again on a listening socket changes its backlog. The socket has to be bound
    // first, so this comes after bind_to_any_port().
    void deepenBacklog() { ::listen(this->svr_sock_, SOMAXCONN); }
};

}  // namespace

struct LoopbackServer::Impl {
    Options options;
    std::filesystem::path dir;
    std::filesystem::path caFile;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = 0;
    std::atomic<bool> listenEnded{false};

    // Guards the fields from defaultReply down to stopping. The port and the options are set
    // before the server thread starts and do not change afterwards, so they are read without it.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    LoopbackReply defaultReply = LoopbackReply::ok();
    std::map<std::string, LoopbackReply> replies;
    std::vector<RecordedRequest> recorded;
    std::size_t stalled = 0;
    std::map<std::uint64_t, std::size_t> stalledInRound;  // by the value of `releases` they wait on
    // Number of the current stall round; a stalled request waits until this differs from the value
    // it saw.
    std::uint64_t releases = 0;
    bool stopping = false;

    // `reader` is null for GET, and then the body comes from req.body. For POST the body is pulled
    // in here before the reply is chosen, so a request is recorded after its body has been read.
    void handle(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader) {
        RecordedRequest r;
        r.method = req.method;
        r.path = req.path;
        for (const auto& [name, value] : req.headers) r.headers.emplace(lower(name), value);
        if (reader != nullptr) {
            if (req.is_multipart_form_data()) {
                (*reader)(
                    [&](const httplib::MultipartFormData& part) {
                        // Runs at the start of a part; the content callback may then run several
                        // times for it and appends to the last part.
                        r.parts.push_back({part.name, {}, part.filename, part.content_type});
                        return true;
                    },
                    [&](const char* data, std::size_t n) {
                        r.parts.back().content.append(data, n);
                        return true;
                    });
            } else {
                (*reader)([&](const char* data, std::size_t n) {
                    r.body.append(data, n);
                    return true;
                });
            }
        } else {
            r.body = req.body;
        }

        LoopbackReply reply;
        {
            // One lock covers choosing the reply, recording and joining the stall, so
            // releaseStalls() sees a request either fully stalled or not at all.
            std::unique_lock lock(mutex);
            auto it = replies.find(req.path);
            reply = it != replies.end() ? it->second : defaultReply;
            recorded.push_back(std::move(r));
            changed.notify_all();
            if (reply.kind == LoopbackReply::Kind::Stall) {
                // Remembers the round it joined. With `releases` at 0 it waits until
                // releaseStalls() makes it 1; a request that arrives after that joins round 1 and
                // needs another release.
                const std::uint64_t round = releases;
                ++stalled;
                ++stalledInRound[round];
                changed.notify_all();
                changed.wait(lock, [&] { return stopping || releases != round; });
                --stalled;
                --stalledInRound[round];
                changed.notify_all();
            }
        }

        res.status = reply.status;
        for (const auto& [name, value] : reply.headers) res.set_header(name, value);
        if (reply.kind == LoopbackReply::Kind::CloseMidResponse) {
            res.status = 200;
            // A 4096-byte body announces 4096, sends 2048 at offset 0 and fails the next call at
            // offset 2048. A one-byte body has a half of 0 and is aborted before any of it is
            // sent.
            const std::size_t half = reply.body.size() / 2;
            res.set_content_provider(reply.body.size(), reply.contentType,
                                     [body = reply.body, half](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         if (offset != 0 || half == 0) return false;  // abort: closes the connection
                                         sink.write(body.data(), half);
                                         return true;
                                     });
        } else {
            res.set_content(reply.body, reply.contentType);
        }
    }
};

LoopbackServer::LoopbackServer() : LoopbackServer(Options{}) {}

LoopbackServer::LoopbackServer(Options options) : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    m.options = std::move(options);
    if (m.options.https) {
        m.dir = makeTempDir();
        const TestCertificates certs = TestCertificates::make(m.options.certificateNames);
        m.caFile = m.dir / "ca.pem";
        writeFile(m.caFile, certs.caPem);
        writeFile(m.dir / "server.pem", certs.certificatePem);
        writeFile(m.dir / "server.key", certs.privateKeyPem);
        m.server =
            std::make_unique<Listener<httplib::SSLServer>>((m.dir / "server.pem").c_str(), (m.dir / "server.key").c_str());
    } else {
        m.server = std::make_unique<Listener<httplib::Server>>();
    }
    if (!m.server->is_valid()) throw std::runtime_error("the loopback server could not be set up");

    const std::size_t threads = m.options.threads;
    // A stalled request occupies one of these threads until it is released, so stalling `threads`
    // requests leaves none for others.
    m.server->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    m.server->set_keep_alive_timeout(1);
    m.server->set_tcp_nodelay(true);  // else Nagle and delayed ACKs add 40 ms to every answer
    m.server->Get(".*", [&m](const httplib::Request& req, httplib::Response& res) { m.handle(req, res, nullptr); });
    m.server->Post(".*", [&m](const httplib::Request& req, httplib::Response& res,
                              const httplib::ContentReader& reader) { m.handle(req, res, &reader); });

    m.port = m.server->bind_to_any_port("127.0.0.1");
    if (m.port <= 0) throw std::runtime_error("the loopback server could not bind to 127.0.0.1");
    if (m.options.https) {
        static_cast<Listener<httplib::SSLServer>&>(*m.server).deepenBacklog();
    } else {
        static_cast<Listener<httplib::Server>&>(*m.server).deepenBacklog();
    }
    m.thread = std::thread([&m] {
        m.server->listen_after_bind();
        // Lets the loop below tell a listen that failed from one that has not started yet.
        m.listenEnded = true;
    });
    // stop() does nothing before the accept loop runs, so wait for it.
    while (!m.server->is_running()) {
        if (m.listenEnded) {
            m.thread.join();
            throw std::runtime_error("the loopback server could not listen");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Stalled handlers have to be let go first: the server thread does not end before its workers do,
// so joining it with one still waiting would hang.
LoopbackServer::~LoopbackServer() {
    Impl& m = *impl_;
    {
        std::lock_guard lock(m.mutex);
        m.stopping = true;
        m.changed.notify_all();
    }
    m.server->stop();
    if (m.thread.joinable()) m.thread.join();
    m.server.reset();
    if (!m.dir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m.dir, ignored);
    }
}

int LoopbackServer::port() const { return impl_->port; }

// Adds a missing leading slash, so "a" and "/a" give the same address.
std::string LoopbackServer::url(std::string_view path) const {
    std::string u = impl_->options.https ? "https://127.0.0.1:" : "http://127.0.0.1:";
    u += std::to_string(impl_->port);
    if (path.empty() || path.front() != '/') u += '/';
    u += path;
    return u;
}

const std::filesystem::path& LoopbackServer::caBundle() const { return impl_->caFile; }

void LoopbackServer::setReply(LoopbackReply reply) {
    std::lock_guard lock(impl_->mutex);
    impl_->defaultReply = std::move(reply);
}

void LoopbackServer::setReply(const std::string& path, LoopbackReply reply) {
    std::lock_guard lock(impl_->mutex);
    impl_->replies[path] = std::move(reply);
}

std::vector<RecordedRequest> LoopbackServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->recorded;
}

std::size_t LoopbackServer::requestCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->recorded.size();
}

void LoopbackServer::clearRequests() {
    std::lock_guard lock(impl_->mutex);
    impl_->recorded.clear();
}

// Compares with what is recorded now, so clearRequests() starts the count from zero again.
bool LoopbackServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, timeout, [&] { return impl_->recorded.size() >= count; });
}

std::size_t LoopbackServer::stalledCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->stalled;
}

bool LoopbackServer::waitForStalled(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, timeout, [&] { return impl_->stalled >= count; });
}

// Moves to the next round, then waits for the old one to drain. If two requests wait in round 0,
// both wake and lower its count from 2 to 0 before this returns; requests that stall in round 1
// meanwhile are not waited for.
void LoopbackServer::releaseStalls() {
    Impl& m = *impl_;
    std::unique_lock lock(m.mutex);
    const std::uint64_t round = m.releases++;
    m.changed.notify_all();
    m.changed.wait(lock, [&] { return m.stopping || m.stalledInRound[round] == 0; });
    m.stalledInRound.erase(round);
}

}  // namespace pagepop::test

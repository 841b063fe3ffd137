/*
 * Runs HTTP transfers on a worker thread and mirrors their state into request objects read on the
 * main thread. send() builds a transfer and puts it in a mutex-guarded inbox; the worker moves it
 * to its waiting list, then into libcurl's multi handle, and publishes the outcome in the
 * transfer. poll() copies progress and results from there into the live requests. Client, worker
 * and requests own the shared state jointly, so a request may outlive its client.
 */
#include "platform/http/CurlHttpClient.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include <curl/curl.h>

#include "platform/http/CurlTransfer.hpp"
#include "platform/http/TransferProgress.hpp"

namespace pagepop::platform {

using namespace pagepop::engine;

class CurlRequest;

struct CurlHttpClient::Shared {
    // Set before the worker starts and freed by the worker as it exits; other threads use it just
    // to wake the worker, under the mutex with stopping still unset or being set.
    CURLM* multi = nullptr;
    CurlTransferOptions options;
    std::size_t maxConcurrent = 16;

    std::mutex mutex;  // guards the hand-over fields below
    std::vector<std::shared_ptr<CurlTransfer>> incoming;
    std::vector<std::shared_ptr<CurlTransfer>> cancelled;
    bool stopping = false;

    std::atomic<std::size_t> inFlight{0};

    // Main thread only.
    std::vector<CurlRequest*> live;
    // Numbers transfers in send() order, which breaks ties between equal priorities.
    std::uint64_t nextSequence = 0;

    void start(std::shared_ptr<CurlTransfer> transfer) {
        std::lock_guard lock(mutex);
        incoming.push_back(std::move(transfer));
        // A wakeup sent while the worker is not polling makes its next poll return at once, so a
        // transfer queued just before the poll does not sit out the timeout.
        curl_multi_wakeup(multi);
    }

    // Takes the transfer off the worker; nothing once the client is gone.
    void cancel(std::shared_ptr<CurlTransfer> transfer) {
        std::lock_guard lock(mutex);
        // Once stopping is set the worker may already have freed multi, so the wakeup below must
        // not be reached. Checking under the same mutex rules out a race with the destructor.
        if (stopping) return;
        cancelled.push_back(std::move(transfer));
        curl_multi_wakeup(multi);
    }
};

namespace {

void initCurlOnce() {
    // Thread-safe in this libcurl; the global state lives until the process ends.
    static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
    // The static keeps the first result, so after a failed start each later client throws here
    // too.
    if (rc != CURLE_OK) throw std::runtime_error(std::string("libcurl failed to start: ") + curl_easy_strerror(rc));
}

std::string caBundlePath(const Settings& settings) {
    std::string path = settings.stringOr("http.caBundle", {}, "PAGEPOP_HTTP_CA_BUNDLE");
    if (path.empty()) return path;
    std::filesystem::path p(path);
    if (p.is_relative() && !settings.baseDir().empty()) p = settings.baseDir() / p;
    return p.string();
}

// The worker: admits waiting transfers, runs libcurl and hands results back.
void runWorker(const std::shared_ptr<CurlHttpClient::Shared>& shared) {
    std::vector<std::shared_ptr<CurlTransfer>> waiting;
    std::unordered_map<CURL*, std::shared_ptr<CurlTransfer>> running;
    std::vector<std::shared_ptr<CurlTransfer>> incoming;
    std::vector<std::shared_ptr<CurlTransfer>> cancelled;

    for (;;) {
        {
            // The local lists are empty here, so the swap empties the shared ones and the lock is
            // not held during libcurl work.
            std::lock_guard lock(shared->mutex);
            if (shared->stopping) break;
            incoming.swap(shared->incoming);
            cancelled.swap(shared->cancelled);
        }
        // Arrivals join the waiting list before cancellations are handled: a transfer sent and
        // cancelled between two rounds is in both lists, and would otherwise start after its
        // cancellation.
        waiting.insert(waiting.end(), incoming.begin(), incoming.end());
        incoming.clear();
        for (const auto& t : cancelled) {
            // A finished transfer has released its handle, so easy() is null and the erase below
            // simply finds nothing. A running one must leave the multi handle before release()
            // frees its easy handle.
            if (t->easy() != nullptr && running.erase(t->easy()) != 0) {
                curl_multi_remove_handle(shared->multi, t->easy());
                t->release();
            } else {
                std::erase(waiting, t);
            }
        }
        cancelled.clear();

        while (running.size() < shared->maxConcurrent && !waiting.empty()) {
            // The "smallest" element is the one with the highest priority, then the lowest
            // sequence: of (priority 1, sequence 5), (2, 7) and (2, 6), the last is picked.
            // Priorities are read afresh for each pick, so a change counts while a transfer waits.
            auto next = std::min_element(waiting.begin(), waiting.end(), [](const auto& a, const auto& b) {
                if (a->priority() != b->priority()) return a->priority() > b->priority();
                return a->sequence() < b->sequence();
            });
            std::shared_ptr<CurlTransfer> t = std::move(*next);
            waiting.erase(next);
            if (CURLMcode mc = curl_multi_add_handle(shared->multi, t->easy()); mc != CURLM_OK) {
                t->fail(curl_multi_strerror(mc));
            } else {
                // std::move is just a cast here, so t->easy() still sees a valid pointer whichever
                // argument is evaluated first.
                running.emplace(t->easy(), std::move(t));
            }
        }
        shared->inFlight.store(running.size() + waiting.size(), std::memory_order_relaxed);

        int stillRunning = 0;
        curl_multi_perform(shared->multi, &stillRunning);
        bool freedSlot = false;
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(shared->multi, &queued)) {
            if (msg->msg != CURLMSG_DONE) continue;
            auto it = running.find(msg->easy_handle);
            if (it == running.end()) continue;
            std::shared_ptr<CurlTransfer> t = std::move(it->second);
            running.erase(it);
            const CURLcode result = msg->data.result;  // msg is invalid after the removal
            curl_multi_remove_handle(shared->multi, t->easy());
            // libcurl restarts a completed handle only after it is removed and added again. A
            // followed redirect keeps its slot; if it cannot be added, the transfer finishes
            // below.
            if (t->followRedirect(result) && curl_multi_add_handle(shared->multi, t->easy()) == CURLM_OK) {
                running.emplace(t->easy(), std::move(t));
                continue;
            }
            t->finish(result);
            freedSlot = true;
        }
        shared->inFlight.store(running.size() + waiting.size(), std::memory_order_relaxed);

        // Fill the freed slot now; polling first could leave a waiting transfer idle for up to a
        // second.
        if (freedSlot && !waiting.empty()) continue;
        curl_multi_poll(shared->multi, nullptr, 0, 1000, nullptr);
    }

    // Easy handles must leave the multi handle before it is cleaned up. Nothing is published, so
    // surviving requests never turn done through these transfers.
    for (auto& [easy, t] : running) {
        curl_multi_remove_handle(shared->multi, easy);
        t->release();
    }
    running.clear();
    waiting.clear();
    shared->inFlight.store(0, std::memory_order_relaxed);
    curl_multi_cleanup(shared->multi);
    shared->multi = nullptr;
}

}  // namespace

// A request of the real client: the main thread's view of one transfer.
class CurlRequest final : public HttpRequest {
public:
    CurlRequest(std::shared_ptr<CurlHttpClient::Shared> shared, std::shared_ptr<CurlTransfer> transfer,
                std::string url)
        : shared_(std::move(shared)), transfer_(std::move(transfer)), url_(std::move(url)) {
        // Registers for poll(). The other constructor skips this, as its request is done from the
        // start.
        shared_->live.push_back(this);
    }

    // A request that never ran.
    CurlRequest(std::shared_ptr<CurlHttpClient::Shared> shared, std::string url, std::string error)
        : shared_(std::move(shared)), url_(std::move(url)), done_(true), progress_(1.0f), responseProgress_(1.0f),
          error_(std::move(error)) {}

    ~CurlRequest() override {
        std::erase(shared_->live, this);
        // Dropping an unfinished request abandons its transfer, so the worker does not keep
        // downloading for nobody.
        if (!done_ && transfer_) shared_->cancel(std::move(transfer_));
    }

    [[nodiscard]] const std::string& url() const override { return url_; }
    [[nodiscard]] bool isDone() const override { return done_; }
    [[nodiscard]] float progress() const override { return progress_; }
    [[nodiscard]] float responseProgress() const override { return responseProgress_; }
    [[nodiscard]] std::int64_t bytesSent() const override { return bytesSent_; }
    [[nodiscard]] const std::string& error() const override { return error_; }
    [[nodiscard]] const std::string& text() const override { return body_; }
    [[nodiscard]] int status() const override { return status_; }
    [[nodiscard]] ThreadPriority priority() const override { return priority_; }

    void setPriority(ThreadPriority p) override {
        priority_ = p;
        if (transfer_) transfer_->setPriority(p);
    }

    void cancel() override {
        // A result already received wins over a late cancel. Otherwise the request is done at
        // once, and giving up transfer_ means that whatever the worker still publishes is ignored.
        if (done_) return;
        done_ = true;
        progress_ = 1.0f;
        responseProgress_ = 1.0f;
        error_ = std::string(cancelledError);
        if (transfer_) shared_->cancel(std::move(transfer_));
    }

    void refresh() {
        if (done_ || !transfer_) return;
        // Read before the finished check, so the last upload count is kept too. The transfer hands
        // out its result a single time, hence the reset below.
        transfer_->read(view_);
        bytesSent_ = std::max<std::int64_t>(view_.counters.uploaded, 0);
        if (view_.finished) {
            done_ = true;
            progress_ = 1.0f;
            responseProgress_ = 1.0f;
            status_ = view_.status;
            error_ = std::move(view_.error);
            body_ = std::move(view_.body);
            transfer_.reset();
        } else {
            progress_ = transferProgress(view_.counters);
            responseProgress_ = platform::responseProgress(view_.counters);
        }
    }

private:
    std::shared_ptr<CurlHttpClient::Shared> shared_;
    std::shared_ptr<CurlTransfer> transfer_;
    CurlTransfer::View view_;
    std::string url_;
    bool done_ = false;
    float progress_ = 0.0f;
    float responseProgress_ = 0.0f;
    std::int64_t bytesSent_ = 0;
    std::string error_;
    std::string body_;
    int status_ = 0;
    ThreadPriority priority_ = ThreadPriority::Normal;
};

CurlHttpClient::CurlHttpClient(const Settings& settings) : shared_(std::make_shared<Shared>()) {
    initCurlOnce();
    shared_->options.caBundle = caBundlePath(settings);
    auto& options = shared_->options;
    // Ranges, so that no setting converts to a garbage integer.
    options.connectTimeoutMs =
        static_cast<long>(std::ceil(settings.numberIn("http.connectTimeoutSeconds", 30.0, 0.001, 3600.0) * 1000.0));
    // The upper bound is 2^32 bytes, 4 GiB.
    options.maxResponseBytes = static_cast<std::size_t>(settings.integerIn(
        "http.maxResponseBytes", static_cast<std::int64_t>(options.maxResponseBytes), 1, std::int64_t{1} << 32));
    shared_->maxConcurrent = static_cast<std::size_t>(settings.integerIn("http.maxConcurrent", 16, 1, 256));
    shared_->multi = curl_multi_init();
    if (shared_->multi == nullptr) throw std::runtime_error("libcurl could not create a multi handle");
    // Started last: the worker reads multi and maxConcurrent without the lock, so both must be
    // final by now.
    worker_ = std::thread(runWorker, shared_);
}

CurlHttpClient::~CurlHttpClient() {
    {
        // Waking inside the lock keeps multi alive for the call, since the worker needs the mutex
        // to see stopping and go on to free it.
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
        curl_multi_wakeup(shared_->multi);
    }
    worker_.join();
    // With the worker joined no lock is needed. Remaining requests can keep Shared alive, so
    // transfers never picked up are let go here.
    shared_->incoming.clear();
    shared_->cancelled.clear();
}

std::unique_ptr<HttpRequest> CurlHttpClient::send(const std::string& url, const HttpForm* form) {
    auto transfer = std::make_shared<CurlTransfer>(url, form, shared_->options, shared_->nextSequence++);
    // A transfer that could not be set up never reaches the worker; the caller gets a request that
    // is already done and carries the error.
    if (!transfer->setupError().empty()) {
        return std::make_unique<CurlRequest>(shared_, url, transfer->setupError());
    }
    // Request and worker share the transfer, so either side can let go first.
    auto request = std::make_unique<CurlRequest>(shared_, transfer, url);
    shared_->start(std::move(transfer));
    return request;
}

void CurlHttpClient::poll() {
    // refresh() must not create or destroy requests, as both change the list being walked.
    for (CurlRequest* r : shared_->live) r->refresh();
}

// A transfer just sent is not counted until the worker has collected it.
std::size_t CurlHttpClient::transfersInFlight() const { return shared_->inFlight.load(std::memory_order_relaxed); }

}  // namespace pagepop::platform

#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "platform/http/HttpForm.hpp"
#include "platform/http/ThreadPriority.hpp"
#include "platform/http/TransferProgress.hpp"

namespace pagepop::platform {

// How every transfer of one client is set up.
struct CurlTransferOptions {
    std::string caBundle;                           // extra CA file; empty for the system's only
    long connectTimeoutMs = 30000;
    std::size_t maxResponseBytes = 64 * 1024 * 1024;  // a larger body fails the request
};

// One libcurl easy transfer. Made on the main thread, then driven only by the client's worker
// until it finishes; the main thread reads it only through read(), which never waits for the
// worker: counters are atomics, and the result is written once before `finished_` is set.
class CurlTransfer {
public:
    // What the main thread sees of the transfer.
    struct View {
        TransferCounters counters;
        bool finished = false;
        int status = 0;
        std::string error;
        std::string body;
    };

    CurlTransfer(const std::string& url, const HttpForm* form, const CurlTransferOptions& options,
                 std::uint64_t sequence);
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    // Why the transfer could not be set up; empty when it can run.
    [[nodiscard]] const std::string& setupError() const { return setupError_; }
    [[nodiscard]] CURL* easy() const { return easy_; }
    // Order of creation, which breaks ties between equal priorities.
    [[nodiscard]] std::uint64_t sequence() const { return sequence_; }
    [[nodiscard]] ThreadPriority priority() const { return priority_.load(std::memory_order_relaxed); }
    void setPriority(ThreadPriority p) { priority_.store(p, std::memory_order_relaxed); }

    // Worker: the transfer has ended with `code` and is out of the multi handle. For an
    // upload answered by 307 or 308 to the same scheme, host and port, points the transfer
    // there and returns true: it is to be run again, form and all. False otherwise.
    [[nodiscard]] bool followRedirect(CURLcode code);
    // Worker: the transfer has ended with `code` and is out of the multi handle. Frees the
    // libcurl handles here, so the main thread never pays for that.
    void finish(CURLcode code);
    // Worker: the transfer ended without running, with this error.
    void fail(std::string error);
    // Frees the libcurl handles (the transfer must be out of the multi handle); easy() is null after.
    void release();

    // Main thread: copies the counters into `view`; once finished, moves the result into it
    // (once) and sets view.finished.
    void read(View& view);

private:
    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self);
    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self);
    static int onProgress(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal, curl_off_t ulNow);

    // Feeds one form part to libcurl from the bytes the form shares.
    struct PartSource {
        std::shared_ptr<const std::string> content;
        std::size_t offset = 0;
        static std::size_t read(char* buffer, std::size_t size, std::size_t count, void* self);
        static int seek(void* self, curl_off_t offset, int origin);
    };
    void publish(int status, std::string error);

    CURL* easy_ = nullptr;
    curl_mime* mime_ = nullptr;
    curl_slist* headers_ = nullptr;
    std::vector<std::unique_ptr<PartSource>> sources_;
    std::string setupError_;
    const std::uint64_t sequence_;
    const std::size_t maxResponseBytes_;
    static constexpr int kMaxRedirects = 8;
    static constexpr std::size_t kRefusedBodyKept = 64 * 1024;
    const bool upload_;
    std::string url_;  // worker: where the transfer goes now
    int redirects_ = 0;
    std::atomic<ThreadPriority> priority_{ThreadPriority::Normal};

    // Worker only while the transfer runs.
    char errorBuffer_[CURL_ERROR_SIZE] = {};
    std::string body_;
    std::string statusLine_;
    bool bodyTooLarge_ = false;

    std::atomic<std::int64_t> uploaded_{0}, uploadTotal_{0}, downloaded_{0}, downloadTotal_{0};
    std::atomic<bool> finished_{false};
    int resultStatus_ = 0;  // the result: written by the worker before finished_, then by nobody
    std::string resultError_;
    std::string resultBody_;
    bool taken_ = false;  // main thread
};

}  // namespace pagepop::platform

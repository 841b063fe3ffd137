#include "platform/http/CurlTransfer.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace pagepop::platform {

namespace {

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

std::string_view trimLineEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.remove_suffix(1);
    return line;
}

}  // namespace

CurlTransfer::CurlTransfer(const std::string& url, const HttpForm* form, const CurlTransferOptions& options,
                           std::uint64_t sequence)
    : sequence_(sequence), maxResponseBytes_(options.maxResponseBytes), upload_(form != nullptr), url_(url) {
    easy_ = curl_easy_init();
    if (easy_ == nullptr) {
        setupError_ = "Could not create an HTTP transfer";
        return;
    }
    CURLcode rc = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
        if (rc == CURLE_OK) rc = curl_easy_setopt(easy_, option, value);
    };
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_PRIVATE, static_cast<void*>(this));
    set(CURLOPT_NOSIGNAL, 1L);
    // Only the web; a redirect from HTTPS may not step down to plain HTTP.
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, startsWithNoCase(url, "https:") ? "https" : "http,https");
    // An upload's form carries the operator's credentials: libcurl would re-post it to any
    // host a 307/308 names and turn a 301/302/303 into a GET without it. Uploads follow
    // redirects here, by hand, to the same scheme, host and port only (followRedirect()).
    set(CURLOPT_FOLLOWLOCATION, form == nullptr ? 1L : 0L);
    set(CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
    // libcurl sends a request again, unasked, when a reused connection turns out dead; for an
    // upload that is one more post than the request runner made, so uploads get a connection
    // of their own.
    if (form != nullptr) set(CURLOPT_FRESH_CONNECT, 1L);
    // HTTP/1.1 keeps the status line with its reason phrase, which becomes the error text.
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.caBundle.empty()) set(CURLOPT_CAINFO, options.caBundle.c_str());
    set(CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
    set(CURLOPT_TCP_KEEPALIVE, 1L);
    set(CURLOPT_USERAGENT, "PagePop");
    set(CURLOPT_ERRORBUFFER, errorBuffer_);
    // An announced length over the limit is refused before any of the body arrives.
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxResponseBytes));
    set(CURLOPT_WRITEFUNCTION, &CurlTransfer::onBody);
    set(CURLOPT_WRITEDATA, static_cast<void*>(this));
    set(CURLOPT_HEADERFUNCTION, &CurlTransfer::onHeader);
    set(CURLOPT_HEADERDATA, static_cast<void*>(this));
    set(CURLOPT_XFERINFOFUNCTION, &CurlTransfer::onProgress);
    set(CURLOPT_XFERINFODATA, static_cast<void*>(this));
    set(CURLOPT_NOPROGRESS, 0L);

    if (form == nullptr) {
        set(CURLOPT_HTTPGET, 1L);
    } else {
        mime_ = curl_mime_init(easy_);
        if (mime_ == nullptr) rc = CURLE_OUT_OF_MEMORY;
        for (const HttpForm::Part& p : form->parts()) {
            if (rc != CURLE_OK) break;
            curl_mimepart* part = curl_mime_addpart(mime_);
            if (part == nullptr) {
                rc = CURLE_OUT_OF_MEMORY;
                break;
            }
            rc = curl_mime_name(part, p.name.c_str());
            if (rc == CURLE_OK) {
                sources_.push_back(std::make_unique<PartSource>(PartSource{p.content, 0}));
                rc = curl_mime_data_cb(part, static_cast<curl_off_t>(p.data().size()), &PartSource::read,
                                       &PartSource::seek, nullptr, sources_.back().get());
            }
            if (rc == CURLE_OK && p.isFile) {
                rc = curl_mime_filename(part, p.fileName.empty() ? nullptr : p.fileName.c_str());
                if (rc == CURLE_OK) rc = curl_mime_type(part, std::string(p.sentContentType()).c_str());
            }
        }
        set(CURLOPT_MIMEPOST, mime_);
        // Without this libcurl waits for "100 Continue" before large bodies, which some servers never send.
        headers_ = curl_slist_append(nullptr, "Expect:");
        if (headers_ == nullptr && rc == CURLE_OK) rc = CURLE_OUT_OF_MEMORY;
        set(CURLOPT_HTTPHEADER, headers_);
    }
    if (rc != CURLE_OK) setupError_ = curl_easy_strerror(rc);
}

CurlTransfer::~CurlTransfer() { release(); }

void CurlTransfer::release() {
    if (easy_ != nullptr) curl_easy_cleanup(easy_);
    curl_mime_free(mime_);
    curl_slist_free_all(headers_);
    easy_ = nullptr;
    mime_ = nullptr;
    headers_ = nullptr;
    sources_.clear();
}

std::size_t CurlTransfer::PartSource::read(char* buffer, std::size_t size, std::size_t count, void* self) {
    auto* s = static_cast<PartSource*>(self);
    const std::size_t n = std::min(size * count, s->content->size() - s->offset);
    std::memcpy(buffer, s->content->data() + s->offset, n);
    s->offset += n;
    return n;
}

int CurlTransfer::PartSource::seek(void* self, curl_off_t offset, int origin) {
    // libcurl rewinds a body it has to send again (a redirect, a dead reused connection).
    auto* s = static_cast<PartSource*>(self);
    const auto size = static_cast<curl_off_t>(s->content->size());
    const curl_off_t base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? static_cast<curl_off_t>(s->offset) : size;
    const curl_off_t target = base + offset;
    if (target < 0 || target > size) return CURL_SEEKFUNC_FAIL;
    s->offset = static_cast<std::size_t>(target);
    return CURL_SEEKFUNC_OK;
}

std::size_t CurlTransfer::onBody(char* data, std::size_t size, std::size_t count, void* self) {
    auto* t = static_cast<CurlTransfer*>(self);
    const std::size_t n = size * count;
    if (t->body_.size() + n > t->maxResponseBytes_) {
        t->bodyTooLarge_ = true;
        // Only the start of a refused body is kept: nobody reads the rest, and it can be as
        // large as the limit.
        if (t->body_.size() > kRefusedBodyKept) {
            t->body_.resize(kRefusedBodyKept);
            t->body_.shrink_to_fit();
        }
        return 0;  // makes libcurl end the transfer
    }
    t->body_.append(data, n);
    return n;
}

std::size_t CurlTransfer::onHeader(char* data, std::size_t size, std::size_t count, void* self) {
    auto* t = static_cast<CurlTransfer*>(self);
    const std::size_t n = size * count;
    std::string_view line(data, n);
    // Each response (a redirect, the final answer) starts with its status line; the last one counts.
    if (line.starts_with("HTTP/")) t->statusLine_ = std::string(trimLineEnd(line));
    return n;
}

int CurlTransfer::onProgress(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
                             curl_off_t ulNow) {
    auto* t = static_cast<CurlTransfer*>(self);
    t->uploaded_.store(ulNow, std::memory_order_relaxed);
    t->uploadTotal_.store(ulTotal, std::memory_order_relaxed);
    t->downloaded_.store(dlNow, std::memory_order_relaxed);
    t->downloadTotal_.store(dlTotal, std::memory_order_relaxed);
    return 0;
}

namespace {

// Scheme, host and port of a URL, lower-cased by libcurl's parser; empty when it does not parse.
std::string originOf(const std::string& url) {
    CURLU* u = curl_url();
    std::string origin;
    if (u != nullptr && curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char *scheme = nullptr, *host = nullptr, *port = nullptr;
        if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
            curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK)
            origin = std::string(scheme) + "://" + host + ":" + port;
        curl_free(scheme);
        curl_free(host);
        curl_free(port);
    }
    curl_url_cleanup(u);
    return origin;
}

}  // namespace

bool CurlTransfer::followRedirect(CURLcode code) {
    if (!upload_ || code != CURLE_OK || bodyTooLarge_) return false;
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    if (status != 307 && status != 308) return false;  // 301/302/303 would drop the form
    char* target = nullptr;
    curl_easy_getinfo(easy_, CURLINFO_REDIRECT_URL, &target);
    if (target == nullptr || redirects_ >= kMaxRedirects) return false;
    const std::string next(target);
    const std::string origin = originOf(url_);
    if (origin.empty() || originOf(next) != origin) return false;
    if (curl_easy_setopt(easy_, CURLOPT_URL, next.c_str()) != CURLE_OK) return false;
    url_ = next;
    ++redirects_;
    body_.clear();
    for (auto& source : sources_) source->offset = 0;
    return true;
}

void CurlTransfer::finish(CURLcode code) {
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    std::string error;
    const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    if (upload_ && code == CURLE_OK && redirect) {
        // A redirect that followRedirect() did not take: the form was not delivered.
        error = (statusLine_.empty() ? "HTTP " + std::to_string(status) : statusLine_) +
                " (an upload is sent on only to the same host and port, by 307 or 308)";
    } else if (bodyTooLarge_ || code == CURLE_FILESIZE_EXCEEDED) {
        error = "Response larger than " + std::to_string(maxResponseBytes_) + " bytes";
    } else if (code != CURLE_OK) {
        std::string_view detail = trimLineEnd(errorBuffer_);
        error = detail.empty() ? curl_easy_strerror(code) : std::string(detail);
    } else if (status >= 400) {
        error = statusLine_.empty() ? "HTTP " + std::to_string(status) : statusLine_;
    }
    release();
    publish(static_cast<int>(status), std::move(error));
}

void CurlTransfer::fail(std::string error) {
    release();
    publish(0, std::move(error));
}

void CurlTransfer::publish(int status, std::string error) {
    resultStatus_ = status;
    resultError_ = std::move(error);
    resultBody_ = std::move(body_);
    finished_.store(true, std::memory_order_release);
}

void CurlTransfer::read(View& view) {
    // The four counters may come from different moments; the estimate is clamped anyway.
    view.counters = TransferCounters{uploaded_.load(std::memory_order_relaxed), uploadTotal_.load(std::memory_order_relaxed),
                                     downloaded_.load(std::memory_order_relaxed),
                                     downloadTotal_.load(std::memory_order_relaxed)};
    if (!taken_ && finished_.load(std::memory_order_acquire)) {
        taken_ = true;
        view.finished = true;
        view.status = resultStatus_;
        view.error = std::move(resultError_);
        view.body = std::move(resultBody_);
    }
}

}  // namespace pagepop::platform

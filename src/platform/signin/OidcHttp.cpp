/*
 * Performs one blocking libcurl transfer per call, with a fresh handle each time, so no connection
 * or cookie carries over. get and postForm both go through perform, which collects the body in a
 * Sink and reports either a transport error or a status with a body. Two callbacks can break a
 * transfer off: onBody when the size limit is passed and onProgress when the stop flag turns true.
 * The flag is held by reference and must outlive the object.
 */
#include "platform/signin/OidcHttp.hpp"

#include <memory>

#include <curl/curl.h>

namespace pagepop::platform {

namespace {

struct Sink {
    std::string body;
    std::size_t limit = 0;
    bool tooLarge = false;
};

// Returning fewer bytes than were offered makes libcurl abort the transfer; tooLarge records the
// reason for perform. A body of exactly the limit still passes.
std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t n = size * count;
    if (sink->body.size() + n > sink->limit) {
        sink->tooLarge = true;
        return 0;
    }
    sink->body.append(data, n);
    return n;
}

// libcurl calls this regularly during a transfer, also while no data flows, and a nonzero result
// aborts it.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(user)->load() ? 1 : 0;
}

std::string escape(CURL* curl, const std::string& s) {
    char* e = curl_easy_escape(curl, s.c_str(), static_cast<int>(s.size()));
    std::string out = e ? e : "";
    curl_free(e);
    return out;
}

}  // namespace

OidcHttp::OidcHttp(Options options, const std::atomic<bool>& stop) : options_(std::move(options)), stop_(stop) {}

OidcHttp::Response OidcHttp::get(const std::string& url) const { return perform(url, nullptr); }

OidcHttp::Response OidcHttp::postForm(const std::string& url,
                                      const std::vector<std::pair<std::string, std::string>>& fields) const {
    const std::string body = encodeForm(fields);
    return perform(url, &body);
}

// Names and values are percent-encoded, so a "&" or "=" inside them cannot split a field;
// {"scope", "openid profile"} becomes "scope=openid%20profile".
std::string OidcHttp::encodeForm(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    std::string out;
    for (const auto& [name, value] : fields) {
        if (!out.empty()) out += '&';
        out += escape(curl.get(), name) + "=" + escape(curl.get(), value);
    }
    return out;
}

// A null body makes a GET; a non-null one makes a POST, even when it is empty.
OidcHttp::Response OidcHttp::perform(const std::string& url, const std::string* body) const {
    Response r;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        r.error = "could not start a transfer";
        return r;
    }
    CURL* c = curl.get();
    Sink sink;
    sink.limit = options_.maxResponseBytes;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options_.caBundle.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options_.caBundle.c_str());
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for timeouts, which is unsafe in a program with several
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.timeout.count()));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.timeout.count()));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &stop_);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_slist* headers = curl_slist_append(nullptr, "Accept: application/json");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    if (body) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // libcurl keeps this pointer without copying the text, so body must stay alive until the
        // transfer ends. The header list is likewise freed only after it.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->c_str());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(body->size()));
    }
    const CURLcode code = curl_easy_perform(c);
    curl_slist_free_all(headers);
    if (code != CURLE_OK) {
        // An abort by one of the callbacks would otherwise show up as a general libcurl message,
        // so the known causes are tested first.
        if (sink.tooLarge)
            r.error = "the response is too large";
        else if (stop_.load())
            r.error = "stopped";
        else
            r.error = errorBuffer[0] ? errorBuffer : curl_easy_strerror(code);
        return r;
    }
    // Statuses such as 400 also arrive here with an empty error, which lets callers read the
    // provider's error document from the body.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    r.body = std::move(sink.body);
    return r;
}

}  // namespace pagepop::platform

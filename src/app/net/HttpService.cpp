/*
 * Keeps one HTTP client for the user's requests and one for error reports, both shared by the
 * whole program and made on first use. Each send first makes sure that an HttpPump exists, which
 * then calls poll() to advance both clients. clientGiven() remembers whether reports without a
 * client of their own should share the user's.
 */
#include "app/net/HttpService.hpp"

#include "app/net/HttpPump.hpp"
#include "platform/http/CurlHttpClient.hpp"

namespace pagepop::app {

using namespace pagepop::engine;

namespace {

std::shared_ptr<platform::HttpClient>& slot() {
    static std::shared_ptr<platform::HttpClient> client;
    return client;
}

std::shared_ptr<platform::HttpClient>& reportSlot() {
    static std::shared_ptr<platform::HttpClient> client;
    return client;
}

// Whether the user client was put there by setClient() rather than made here.
bool& clientGiven() {
    static bool given = false;
    return given;
}

// Slots for reports, apart from the user's.
constexpr double kReportTransfers = 4;

}  // namespace

platform::HttpClient& HttpService::client() {
    auto& c = slot();
    if (!c) c = std::make_shared<platform::CurlHttpClient>(Settings::global());
    return *c;
}

void HttpService::setClient(std::shared_ptr<platform::HttpClient> client) {
    // Null clears the flag, so reports go back to a real client of their own too.
    clientGiven() = client != nullptr;
    slot() = std::move(client);
    reportSlot().reset();  // made again to suit, or set after this
}

platform::HttpClient& HttpService::reportClient() {
    if (auto& r = reportSlot()) return *r;
    if (clientGiven()) return client();
    // A copy, so the limit of 4 transfers applies to reports and leaves the global settings alone.
    Settings settings = Settings::global();
    settings.set("http.maxConcurrent", kReportTransfers);
    reportSlot() = std::make_shared<platform::CurlHttpClient>(settings);
    return *reportSlot();
}

void HttpService::setReportClient(std::shared_ptr<platform::HttpClient> client) { reportSlot() = std::move(client); }

std::unique_ptr<platform::HttpRequest> HttpService::sendReport(const std::string& url, const platform::HttpForm* form) {
    HttpPump::ensure();
    return reportClient().send(url, form);
}

std::unique_ptr<platform::HttpRequest> HttpService::send(const std::string& url, const platform::HttpForm* form) {
    HttpPump::ensure();
    return client().send(url, form);
}

void HttpService::poll() {
    if (auto& c = slot()) c->poll();
    // The same client can be put in both slots; the comparison keeps it from being polled twice a
    // frame.
    if (auto& r = reportSlot(); r && r != slot()) r->poll();
}

}  // namespace pagepop::app

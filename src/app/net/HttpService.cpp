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

}  // namespace

platform::HttpClient& HttpService::client() {
    auto& c = slot();
    if (!c) c = std::make_shared<platform::CurlHttpClient>(Settings::global());
    return *c;
}

void HttpService::setClient(std::shared_ptr<platform::HttpClient> client) { slot() = std::move(client); }

std::unique_ptr<platform::HttpRequest> HttpService::send(const std::string& url, const platform::HttpForm* form) {
    HttpPump::ensure();
    return client().send(url, form);
}

void HttpService::poll() {
    if (auto& c = slot()) c->poll();
}

}  // namespace pagepop::app

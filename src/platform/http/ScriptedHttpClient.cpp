/*
 * Hands out requests that are thin views of exchanges a test can drive. send() creates an
 * exchange, gives it at most one queued outcome and records it; the returned request and the
 * client then share it. A test's change to the exchange is therefore visible through the request
 * straight away, and the exchange can still be inspected after the request is destroyed. poll()
 * advances the outcomes that wait for later polls.
 */
#include "platform/http/ScriptedHttpClient.hpp"

#include <algorithm>
#include <stdexcept>

namespace pagepop::platform {

namespace {

class ScriptedRequest final : public HttpRequest {
public:
    explicit ScriptedRequest(std::shared_ptr<ScriptedExchange> exchange) : exchange_(std::move(exchange)) {}
    // Marks the exchange without cancelling it, so an unfinished one stays not done and still
    // receives polls.
    ~ScriptedRequest() override { exchange_->onRelease(); }

    [[nodiscard]] const std::string& url() const override { return exchange_->url(); }
    [[nodiscard]] bool isDone() const override { return exchange_->isDone(); }
    [[nodiscard]] float progress() const override { return exchange_->progress(); }
    [[nodiscard]] float responseProgress() const override { return exchange_->progress(); }
    [[nodiscard]] std::int64_t bytesSent() const override { return exchange_->bytesSent(); }
    [[nodiscard]] const std::string& error() const override { return exchange_->error(); }
    [[nodiscard]] const std::string& text() const override { return exchange_->text(); }
    [[nodiscard]] int status() const override { return exchange_->status(); }
    [[nodiscard]] ThreadPriority priority() const override { return exchange_->priority(); }
    void setPriority(ThreadPriority p) override { exchange_->onPriority(p); }
    void cancel() override { exchange_->onCancel(); }

private:
    std::shared_ptr<ScriptedExchange> exchange_;
};

}  // namespace

void ScriptedHttpClient::script(std::string url, ScriptedOutcome outcome) {
    scripted_.emplace_back(std::move(url), std::move(outcome));
}

std::unique_ptr<HttpRequest> ScriptedHttpClient::send(const std::string& url, const HttpForm* form) {
    // The size before the push_back below is this request's index, so exchange(index()) finds it
    // again.
    auto exchange = std::make_shared<ScriptedExchange>(exchanges_.size(), url, form);
    auto match = std::find_if(scripted_.begin(), scripted_.end(), [&](const auto& s) { return s.first == url; });
    // An exact match anywhere in the queue beats an earlier entry for any URL.
    if (match == scripted_.end()) {
        match = std::find_if(scripted_.begin(), scripted_.end(), [](const auto& s) { return s.first.empty(); });
    }
    if (match != scripted_.end()) {
        // Moved out before the erase, which destroys the queue entry.
        ScriptedOutcome outcome = std::move(match->second);
        scripted_.erase(match);
        exchange->schedule(std::move(outcome));
    }
    exchanges_.push_back(exchange);
    return std::make_unique<ScriptedRequest>(std::move(exchange));
}

void ScriptedHttpClient::poll() {
    ++polls_;
    for (const auto& e : exchanges_) e->onPoll();
}

std::size_t ScriptedHttpClient::requestCount(std::string_view url) const {
    return static_cast<std::size_t>(
        std::count_if(exchanges_.begin(), exchanges_.end(), [&](const auto& e) { return e->url() == url; }));
}

ScriptedExchange& ScriptedHttpClient::exchange(std::size_t index) const {
    if (index >= exchanges_.size()) {
        throw std::out_of_range("no scripted request " + std::to_string(index) + " (made " +
                                std::to_string(exchanges_.size()) + ")");
    }
    // The exchange lives on the heap, so this reference stays valid when later requests make the
    // vector grow.
    return *exchanges_[index];
}

ScriptedExchange& ScriptedHttpClient::last() const {
    if (exchanges_.empty()) throw std::out_of_range("no scripted request made");
    return *exchanges_.back();
}

}  // namespace pagepop::platform

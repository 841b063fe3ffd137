#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http/HttpClient.hpp"
#include "platform/http/ScriptedExchange.hpp"
#include "platform/http/ScriptedOutcome.hpp"

namespace pagepop::platform {

// A client for tests: records every request and answers each as scripted. A request takes the
// first outcome queued for its URL, else the first queued for any URL; without one it runs at
// progress 0 until the test drives it through its exchange.
class ScriptedHttpClient final : public HttpClient {
public:
    // Queues `outcome` for the next request to `url`; an empty `url` matches any URL.
    void script(std::string url, ScriptedOutcome outcome);

    [[nodiscard]] std::unique_ptr<HttpRequest> send(const std::string& url, const HttpForm* form) override;
    // Counts down outcomes scheduled after some polls.
    void poll() override;

    [[nodiscard]] std::size_t requestCount() const { return exchanges_.size(); }
    [[nodiscard]] std::size_t requestCount(std::string_view url) const;
    // The index-th request made (from 0); throws std::out_of_range when there is none.
    [[nodiscard]] ScriptedExchange& exchange(std::size_t index) const;
    // The latest request; throws std::out_of_range when none was made.
    [[nodiscard]] ScriptedExchange& last() const;
    [[nodiscard]] std::size_t pollCount() const { return polls_; }
    // Outcomes queued and not yet taken.
    [[nodiscard]] std::size_t scriptedLeft() const { return scripted_.size(); }

private:
    std::vector<std::pair<std::string, ScriptedOutcome>> scripted_;
    std::vector<std::shared_ptr<ScriptedExchange>> exchanges_;
    std::size_t polls_ = 0;
};

}  // namespace pagepop::platform

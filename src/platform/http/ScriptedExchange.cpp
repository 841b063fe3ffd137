/*
 * Holds the state of one simulated request and moves it from running to done. Outcomes given at
 * once, scheduled ones and cancellation all go through apply(), which lets the first finishing
 * outcome win and ignores later ones. onPoll() counts down the scheduled outcomes and hands over
 * those that fall due.
 */
#include "platform/http/ScriptedExchange.hpp"

#include <algorithm>

#include "platform/http/HttpRequest.hpp"

namespace pagepop::platform {

ScriptedExchange::ScriptedExchange(std::size_t index, std::string url, const HttpForm* form)
    : index_(index), url_(std::move(url)) {
    if (form != nullptr) form_ = *form;
}

void ScriptedExchange::setProgress(float progress) {
    if (!done_) progress_ = std::clamp(progress, 0.0f, 1.0f);
}

void ScriptedExchange::succeed(std::string text, int status) { apply(ScriptedOutcome::success(std::move(text), status)); }

void ScriptedExchange::fail(std::string error, std::string text, int status) {
    apply(ScriptedOutcome::failure(std::move(error), std::move(text), status));
}

void ScriptedExchange::apply(const ScriptedOutcome& outcome) {
    if (done_) return;
    if (!outcome.done) {
        setProgress(outcome.progress);
        return;
    }
    done_ = true;
    progress_ = 1.0f;
    error_ = outcome.error;
    text_ = outcome.text;
    status_ = outcome.status;
    scheduled_.clear();
}

void ScriptedExchange::schedule(ScriptedOutcome outcome) {
    if (outcome.afterPolls <= 0) {
        apply(outcome);
    } else {
        scheduled_.push_back(std::move(outcome));
    }
}

void ScriptedExchange::onPoll() {
    // Outcomes fall due in the order scheduled; a finishing one drops the rest.
    std::vector<ScriptedOutcome> due;
    // Due outcomes are copied out before any is applied, because a finishing one clears
    // scheduled_, which would invalidate this loop.
    for (auto& o : scheduled_) {
        // With afterPolls 2, the first poll leaves 1 and the second reaches 0, so it applies then.
        if (--o.afterPolls <= 0) due.push_back(o);
    }
    std::erase_if(scheduled_, [](const ScriptedOutcome& o) { return o.afterPolls <= 0; });
    for (const auto& o : due) apply(o);
}

void ScriptedExchange::onCancel() {
    if (done_) return;
    cancelled_ = true;
    apply(ScriptedOutcome::failure(std::string(HttpRequest::cancelledError), {}, status_));
}

}  // namespace pagepop::platform

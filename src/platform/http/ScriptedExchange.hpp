#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/http/HttpForm.hpp"
#include "platform/http/ScriptedOutcome.hpp"
#include "platform/http/ThreadPriority.hpp"

namespace pagepop::platform {

// One request made through ScriptedHttpClient: what was asked, and the controls a test uses to
// answer it. Changes show in the request at once. Once done it keeps its result.
class ScriptedExchange {
public:
    ScriptedExchange(std::size_t index, std::string url, const HttpForm* form);

    [[nodiscard]] std::size_t index() const { return index_; }  // 0 for the client's first request
    [[nodiscard]] const std::string& url() const { return url_; }
    [[nodiscard]] bool isPost() const { return form_.has_value(); }
    [[nodiscard]] const std::optional<HttpForm>& form() const { return form_; }
    [[nodiscard]] ThreadPriority priority() const { return priority_; }
    // The request was cancelled while it ran.
    [[nodiscard]] bool cancelled() const { return cancelled_; }
    // The request object has been destroyed.
    [[nodiscard]] bool released() const { return released_; }

    [[nodiscard]] bool isDone() const { return done_; }
    // Both progress values of the request.
    [[nodiscard]] float progress() const { return progress_; }
    [[nodiscard]] std::int64_t bytesSent() const { return bytesSent_; }
    [[nodiscard]] const std::string& error() const { return error_; }
    [[nodiscard]] const std::string& text() const { return text_; }
    [[nodiscard]] int status() const { return status_; }

    void setProgress(float progress);
    void setBytesSent(std::int64_t bytes) { bytesSent_ = bytes; }
    void succeed(std::string text, int status = 200);
    void fail(std::string error, std::string text = {}, int status = 0);
    // Applies `outcome` now, whatever its afterPolls says.
    void apply(const ScriptedOutcome& outcome);
    // Applies `outcome` at its afterPolls-th poll from now (at once when that is 0).
    void schedule(ScriptedOutcome outcome);

    // Used by the client and its requests.
    void onPoll();
    void onCancel();
    void onRelease() { released_ = true; }
    void onPriority(ThreadPriority p) { priority_ = p; }

private:
    std::size_t index_;
    std::string url_;
    std::optional<HttpForm> form_;
    ThreadPriority priority_ = ThreadPriority::Normal;
    bool cancelled_ = false;
    bool released_ = false;

    bool done_ = false;
    float progress_ = 0.0f;
    std::int64_t bytesSent_ = 0;
    std::string error_;
    std::string text_;
    int status_ = 0;

    std::vector<ScriptedOutcome> scheduled_;  // afterPolls counts down
};

}  // namespace pagepop::platform

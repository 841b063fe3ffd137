#pragma once
#include <string>

namespace pagepop::platform {

// What a scripted request reports once the outcome applies to it.
struct ScriptedOutcome {
    bool done = true;
    float progress = 1.0f;  // the progress shown while not done
    std::string error;      // empty: no error
    std::string text;
    int status = 200;
    int afterPolls = 0;     // applies at this poll after the request was made; 0: at once

    static ScriptedOutcome success(std::string text, int status = 200) {
        return {true, 1.0f, {}, std::move(text), status, 0};
    }
    static ScriptedOutcome failure(std::string error, std::string text = {}, int status = 0) {
        return {true, 1.0f, std::move(error), std::move(text), status, 0};
    }
    // Still running, at `progress`.
    static ScriptedOutcome running(float progress) { return {false, progress, {}, {}, 0, 0}; }

    // The same outcome, applied at the `polls`-th poll instead of at once.
    [[nodiscard]] ScriptedOutcome afterPoll(int polls) const {
        ScriptedOutcome o = *this;
        o.afterPolls = polls;
        return o;
    }
};

}  // namespace pagepop::platform

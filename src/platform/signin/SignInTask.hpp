#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/signin/SignInTypes.hpp"

namespace pagepop::platform {

// The asynchronous operation of one sign-in. It ends once: faulted, cancelled or with a user.
// Continuations run on the thread that ends it (a worker of the sign-in), or at once on the
// calling thread when it has already ended. Safe from any thread.
class SignInTask {
public:
    enum class State { Running, Faulted, Cancelled, Succeeded };
    using Continuation = std::function<void(const SignInTask&)>;

    [[nodiscard]] State state() const;
    [[nodiscard]] bool isCompleted() const { return state() != State::Running; }
    [[nodiscard]] bool isFaulted() const { return state() == State::Faulted; }
    [[nodiscard]] bool isCanceled() const { return state() == State::Cancelled; }
    // The user of a successful sign-in; throws std::logic_error otherwise.
    [[nodiscard]] const SignInUser& result() const;
    // The failure of a faulted sign-in; throws std::logic_error otherwise.
    [[nodiscard]] const SignInAggregateFailure& exception() const;

    void continueWith(Continuation continuation);
    // Blocks until the task has ended or `timeout` passed; true when it has ended (tests, tools).
    bool waitFor(std::chrono::milliseconds timeout) const;

    // Ending it; only the first of these counts. True when this call ended it.
    bool succeed(SignInUser user);
    bool fault(SignInAggregateFailure failure);
    bool fault(SignInStatusCode status, std::string message);
    bool cancel();

private:
    bool finish(State state, std::optional<SignInUser> user, std::optional<SignInAggregateFailure> failure);

    mutable std::mutex mutex_;
    mutable std::condition_variable ended_;
    State state_ = State::Running;
    std::optional<SignInUser> user_;
    std::optional<SignInAggregateFailure> failure_;
    std::vector<Continuation> continuations_;
};

}  // namespace pagepop::platform

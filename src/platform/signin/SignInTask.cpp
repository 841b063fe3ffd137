/*
 * Carries one sign-in from Running to a single final state. succeed(), fault() and cancel() all go
 * through finish(), which stores the result under the mutex, then wakes waiters and runs
 * continuations with it released. continueWith() tests the state under the same mutex, so a
 * continuation is either queued before the end or run at once.
 */
#include "platform/signin/SignInTask.hpp"

#include <stdexcept>

namespace pagepop::platform {

std::string_view statusCodeName(SignInStatusCode code) {
    switch (code) {
        case SignInStatusCode::DeveloperError: return "DeveloperError";
        case SignInStatusCode::NetworkError: return "NetworkError";
        case SignInStatusCode::InvalidAccount: return "InvalidAccount";
        case SignInStatusCode::InvalidToken: return "InvalidToken";
        case SignInStatusCode::InternalError: return "InternalError";
        case SignInStatusCode::SignInRequired: return "SignInRequired";
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return "InternalError";
}

SignInTask::State SignInTask::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

const SignInUser& SignInTask::result() const {
    std::lock_guard lock(mutex_);
    if (state_ != State::Succeeded) throw std::logic_error("the sign-in has no user: it did not succeed");
    // The reference stays good after the lock is gone, because finish() sets user_ once and
    // nothing changes it later; it lives as long as the task.
    return *user_;
}

const SignInAggregateFailure& SignInTask::exception() const {
    std::lock_guard lock(mutex_);
    if (state_ != State::Faulted) throw std::logic_error("the sign-in has no failure: it did not fault");
    return *failure_;
}

void SignInTask::continueWith(Continuation continuation) {
    {
        std::lock_guard lock(mutex_);
        if (state_ == State::Running) {
            continuations_.push_back(std::move(continuation));
            return;
        }
    }
    // Called unlocked, since the continuation will usually call state() or result(), which take
    // the same non-recursive mutex.
    continuation(*this);
}

bool SignInTask::waitFor(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The predicate makes an already ended task return at once and keeps a spurious wake-up from
    // counting as the end.
    return ended_.wait_for(lock, timeout, [&] { return state_ != State::Running; });
}

bool SignInTask::succeed(SignInUser user) { return finish(State::Succeeded, std::move(user), std::nullopt); }

bool SignInTask::fault(SignInAggregateFailure failure) {
    return finish(State::Faulted, std::nullopt, std::move(failure));
}

bool SignInTask::fault(SignInStatusCode status, std::string message) {
    SignInAggregateFailure failure;
    failure.innerFailures.push_back({status, std::move(message)});
    return fault(std::move(failure));
}

bool SignInTask::cancel() { return finish(State::Cancelled, std::nullopt, std::nullopt); }

bool SignInTask::finish(State state, std::optional<SignInUser> user, std::optional<SignInAggregateFailure> failure) {
    std::vector<Continuation> run;
    {
        std::lock_guard lock(mutex_);
        // The first caller to get the lock wins: a cancel() after succeed() returns false and
        // leaves the user in place.
        if (state_ != State::Running) return false;
        state_ = state;
        user_ = std::move(user);
        failure_ = std::move(failure);
        run = std::move(continuations_);
        continuations_.clear();
    }
    // Waiters wake before the continuations run, so a true waitFor() does not mean they have
    // finished.
    ended_.notify_all();
    for (auto& c : run) c(*this);
    return true;
}

}  // namespace pagepop::platform

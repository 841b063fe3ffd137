#pragma once
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/signin/AccountSignIn.hpp"

namespace pagepop::platform {

// A sign-in service for tests: each sign-in takes the next scripted outcome and ends with it
// on a thread of its own, as the real service ends on its worker. Without a script a sign-in
// stays running until the test ends it through lastTask(). Records what it was asked.
class ScriptedSignIn final : public AccountSignIn {
public:
    struct Outcome {
        enum class Kind { Succeed, Fault, Cancel, Hold } kind = Kind::Hold;
        SignInUser user;
        SignInAggregateFailure failure;

        static Outcome succeed(SignInUser user);
        static Outcome fault(SignInAggregateFailure failure);
        static Outcome fault(SignInStatusCode status, std::string message);
        static Outcome cancel();
        static Outcome hold();
    };
    // One sign-in as it was asked for.
    struct Call {
        bool silent = false;
        std::optional<SignInConfiguration> configuration;  // the shared one at that moment
    };

    ScriptedSignIn() = default;
    // Waits for the threads that end tasks.
    ~ScriptedSignIn() override;

    void script(Outcome outcome);

    [[nodiscard]] std::shared_ptr<SignInTask> signIn() override { return start(false); }
    [[nodiscard]] std::shared_ptr<SignInTask> signInSilently() override { return start(true); }
    void signOut() override;

    [[nodiscard]] std::vector<Call> calls() const;
    [[nodiscard]] int signOutCount() const;
    [[nodiscard]] std::shared_ptr<SignInTask> lastTask() const;
    // Waits until every scripted task has ended and its continuations have run.
    void settle();

private:
    std::shared_ptr<SignInTask> start(bool silent);

    mutable std::mutex mutex_;
    std::deque<Outcome> script_;
    std::vector<Call> calls_;
    std::vector<std::thread> enders_;
    std::shared_ptr<SignInTask> last_;
    int signOuts_ = 0;
};

}  // namespace pagepop::platform

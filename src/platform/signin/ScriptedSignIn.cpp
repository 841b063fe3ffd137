/*
 * Plays back queued outcomes as sign-ins. start() logs the call, takes the front outcome and,
 * unless it is a hold, gives the task to a new thread that ends it; settle() joins such threads.
 * One mutex guards the queue, the log, the last task and the thread list.
 */
#include "platform/signin/ScriptedSignIn.hpp"

namespace pagepop::platform {

ScriptedSignIn::Outcome ScriptedSignIn::Outcome::succeed(SignInUser user) {
    Outcome o;
    o.kind = Kind::Succeed;
    o.user = std::move(user);
    return o;
}
ScriptedSignIn::Outcome ScriptedSignIn::Outcome::fault(SignInAggregateFailure failure) {
    Outcome o;
    o.kind = Kind::Fault;
    o.failure = std::move(failure);
    return o;
}
ScriptedSignIn::Outcome ScriptedSignIn::Outcome::fault(SignInStatusCode status, std::string message) {
    SignInAggregateFailure f;
    f.innerFailures.push_back({status, std::move(message)});
    return fault(std::move(f));
}
ScriptedSignIn::Outcome ScriptedSignIn::Outcome::cancel() {
    Outcome o;
    o.kind = Kind::Cancel;
    return o;
}
// A default Outcome is already a hold, which is also what start() falls back on when the queue is
// empty.
ScriptedSignIn::Outcome ScriptedSignIn::Outcome::hold() { return Outcome{}; }

ScriptedSignIn::~ScriptedSignIn() { settle(); }

void ScriptedSignIn::script(Outcome outcome) {
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(outcome));
}

std::shared_ptr<SignInTask> ScriptedSignIn::start(bool silent) {
    auto task = std::make_shared<SignInTask>();
    Outcome outcome;
    {
        std::lock_guard lock(mutex_);
        Call call;
        call.silent = silent;
        // Copied, so later changes to the shared configuration leave this record as it was. It
        // stays empty when there is no configuration.
        if (auto shared = configuration()) call.configuration = *shared;
        calls_.push_back(std::move(call));
        last_ = task;
        if (!script_.empty()) {
            outcome = std::move(script_.front());
            script_.pop_front();
        }
        // No thread is made here; the task keeps running until someone ends it through the
        // returned pointer or lastTask().
        if (outcome.kind == Outcome::Kind::Hold) return task;
        // Ended on a thread of its own, as the real service ends tasks on its worker.
        enders_.emplace_back([task, outcome] {
            // The thread works on its own copies of the task pointer and outcome, so it needs no
            // lock here.
            switch (outcome.kind) {
                case Outcome::Kind::Succeed: task->succeed(outcome.user); break;
                case Outcome::Kind::Fault: task->fault(outcome.failure); break;
                case Outcome::Kind::Cancel: task->cancel(); break;
                case Outcome::Kind::Hold: break;
            }
        });
    }
    return task;
}

void ScriptedSignIn::signOut() {
    std::lock_guard lock(mutex_);
    ++signOuts_;
}

std::vector<ScriptedSignIn::Call> ScriptedSignIn::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

int ScriptedSignIn::signOutCount() const {
    std::lock_guard lock(mutex_);
    return signOuts_;
}

std::shared_ptr<SignInTask> ScriptedSignIn::lastTask() const {
    std::lock_guard lock(mutex_);
    return last_;
}

void ScriptedSignIn::settle() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        // Taken out under the lock but joined after it: a continuation on one of these threads may
        // call calls() or lastTask(), which would deadlock if the join held mutex_.
        threads.swap(enders_);
    }
    for (auto& t : threads) t.join();
}

}  // namespace pagepop::platform

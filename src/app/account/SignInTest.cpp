/*
 * Runs a sign-in through the shared account service and reports the outcome as an event. The
 * public sign-in methods all lead to start(), which prepares the configuration, starts the task
 * and attaches a continuation. The continuation posts the finished task to the main thread, where
 * OnAuthenticationFinished raises success or failure. onStart must have built the configuration
 * before a sign-in begins.
 */
#include "app/account/SignInTest.hpp"

#include "engine/core/Engine.hpp"
#include "engine/core/Log.hpp"

namespace pagepop::app {

using namespace pagepop::engine;

void SignInTest::onCreate() {
    registerOperation("SignIn", [this] { SignIn(); });
    registerOperation("SignInWithGoogle", [this] { SignInWithGoogle(); });
    registerOperation("SignInWithGoogleSilently", [this] { SignInWithGoogleSilently(); });
}

void SignInTest::onStart() {
    auto made = std::make_shared<platform::SignInConfiguration>();
    made->webClientId = webClientId;
    made->requestIdToken = true;
    configuration = std::move(made);
}

void SignInTest::SignIn() { SignInWithGoogle(); }

void SignInTest::SignInWithGoogle() { start(false); }

void SignInTest::SignInWithGoogleSilently() { start(true); }

void SignInTest::start(bool silent) {
    using platform::AccountSignIn;
    // A configuration already in place is kept, along with its client id; this component's own is
    // used only when there is none. The flags below are set on whichever one is in force, before
    // every sign-in.
    if (!AccountSignIn::configuration()) AccountSignIn::setConfiguration(configuration);
    if (auto shared = AccountSignIn::configuration()) {
        shared->requestEmail = true;
        shared->useGameSignIn = false;
        shared->requestIdToken = true;
    }
    AccountSignIn& service = AccountSignIn::defaultInstance();
    std::shared_ptr<platform::SignInTask> task = silent ? service.signInSilently() : service.signIn();

    // The continuation runs on the service's worker; only the hand-over happens there.
    std::weak_ptr<WorkQueue> queue = engine().workQueue();
    Handle<SignInTest> self(this);
    // Weak, because the task holds its continuation: a strong pointer captured there would form a
    // cycle and could keep the task alive for good.
    std::weak_ptr<platform::SignInTask> weakTask = task;
    task->continueWith([queue, self, weakTask](const platform::SignInTask&) {
        // Locking gives a strong pointer, which the posted call carries along so that the task
        // still exists when the main thread reads it.
        auto finished = weakTask.lock();
        auto q = queue.lock();
        if (!finished || !q) return;
        q->post([self, finished] {
            if (SignInTest* target = self.get()) target->OnAuthenticationFinished(*finished);
        });
    });
}

// Failure and cancellation are ruled out first, so result() is read only for a successful sign-in.
void SignInTest::OnAuthenticationFinished(const platform::SignInTask& task) {
    if (task.isFaulted()) {
        const platform::SignInAggregateFailure& failure = task.exception();
        std::string text;
        // Only the first inner failure is reported; with none, the text of the failure as a whole
        // is used.
        if (!failure.innerFailures.empty()) {
            const platform::SignInFailure& first = failure.innerFailures.front();
            text = "Got Error: " + std::string(platform::statusCodeName(first.status)) + " " + first.message;
        } else {
            text = "Got Unexpected Exception?!?" + failure.text;
        }
        Log::error(text);
        OnSignInFailed.raise(text);
        return;
    }
    if (task.isCanceled()) {
        Log::info(kCanceled);
        // Cancelling raises the failure event too, so listeners can tell it apart only by the text
        // kCanceled.
        OnSignInFailed.raise(kCanceled);
        return;
    }
    const platform::SignInUser& user = task.result();
    Log::info("NAME :: " + user.displayName);
    Log::info("EMAIL :: " + user.email);
    OnSignInSuccess.raise(user.email);
    // Comes after the success event has been raised with the e-mail address.
    if (signOutOnFinished) platform::AccountSignIn::defaultInstance().signOut();
}

}  // namespace pagepop::app

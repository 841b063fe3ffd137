#pragma once
#include <functional>
#include <memory>
#include <string>

#include "engine/core/Component.hpp"
#include "engine/core/Event.hpp"
#include "platform/signin/AccountSignIn.hpp"
#include "platform/signin/SignInTask.hpp"

namespace pagepop::app {

// Wraps the account sign-in service: configures it, starts an interactive or silent
// sign-in, and turns the outcome into log lines and one of two events. The service ends a
// sign-in on its own worker thread; the outcome is brought to the main thread through the
// engine's work queue before anything here runs, so the listeners may touch the scene.
class SignInTest : public engine::Component {
public:
    // The event type: one text, the e-mail address or the failure text.
    using OnSignedIn = std::function<void(const std::string& result)>;

    // ---- scene configuration and state, in this order ----
    // The app's client id with the account provider; the real value comes from the settings
    // ("signin.webClientId") through the scene configuration.
    std::string webClientId = "<your client id here>";
    // Sign out again right after a successful sign-in.
    bool signOutOnFinished = false;
    // Built before the first frame.
    std::shared_ptr<platform::SignInConfiguration> configuration;
    // Raised with the account's e-mail address.
    engine::Event<const std::string&> OnSignInSuccess;
    // Raised with a failure text.
    engine::Event<const std::string&> OnSignInFailed;

    static constexpr const char* kCanceled = "Canceled";

    // Interactive sign-in (the same as SignInWithGoogle).
    void SignIn();
    void SignInWithGoogle();
    // Sign-in with the account the service already knows, without asking the user.
    void SignInWithGoogleSilently();
    // Receives the finished sign-in, on the main thread.
    void OnAuthenticationFinished(const platform::SignInTask& task);

protected:
    void onCreate() override;
    void onStart() override;

private:
    void start(bool silent);
};

}  // namespace pagepop::app

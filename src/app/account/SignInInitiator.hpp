#pragma once
#include <optional>
#include <string>

#include "app/account/SignInTest.hpp"
#include "app/animation/PopUpManager.hpp"
#include "engine/core/Component.hpp"
#include "engine/core/Event.hpp"
#include "engine/core/Handle.hpp"

namespace pagepop::app {

// Reacts to the sign-in: keeps the e-mail of a successful one (the upload form's guest code)
// and opens the upload form, content 1 of its pop-up, one second later; logs a failed one.
class SignInInitiator : public engine::Component {
public:
    static constexpr const char* kOpenPopUp = "OpenPopUp";
    static constexpr float kOpenDelaySeconds = 1.0f;

    // ---- scene configuration and state, in this order ----
    // The sign-in to listen to; may be absent.
    engine::Handle<SignInTest> googleSignIn;
    // The e-mail of the last successful sign-in; none until then.
    std::optional<std::string> email;
    // The pop-up whose content 1 is the upload form.
    engine::Handle<PopUpManager> popUpUpload;

    void OnSignInSuccess(const std::string& result);
    void OnSignInFailed(const std::string& result);
    // Opens the upload form; called by name through a delayed call.
    void OpenPopUp();

protected:
    void onCreate() override;
    void onEnable() override;
    void onDisable() override;

private:
    engine::Handle<SignInTest> subscribedTo_;
    engine::EventToken successToken_;
    engine::EventToken failedToken_;
};

}  // namespace pagepop::app

/*
 * Links the sign-in component to the upload pop-up. While enabled it listens to both sign-in
 * events; a success stores the e-mail and schedules OpenPopUp by name, which works because
 * onCreate registers that name as an operation.
 */
#include "app/account/SignInInitiator.hpp"

#include <stdexcept>

#include "engine/core/Log.hpp"
#include "engine/core/SceneObject.hpp"

namespace pagepop::app {

using namespace pagepop::engine;

void SignInInitiator::onCreate() { registerOperation(kOpenPopUp, [this] { OpenPopUp(); }); }

// The lambdas capture this, so onDisable must unsubscribe them. A missing sign-in leaves the
// component idle until it is enabled again.
void SignInInitiator::onEnable() {
    SignInTest* source = googleSignIn.get();
    if (!source) return;
    successToken_ = source->OnSignInSuccess.subscribe([this](const std::string& r) { OnSignInSuccess(r); });
    failedToken_ = source->OnSignInFailed.subscribe([this](const std::string& r) { OnSignInFailed(r); });
    subscribedTo_ = source;
}

void SignInInitiator::onDisable() {
    // The component it subscribed to, even if the field has changed since.
    if (SignInTest* source = subscribedTo_.get()) {
        source->OnSignInSuccess.unsubscribe(successToken_);
        source->OnSignInFailed.unsubscribe(failedToken_);
    }
    subscribedTo_.reset();
    successToken_ = {};
    failedToken_ = {};
}

// The e-mail is stored before the delayed call, so it is there when the form opens. A second
// success overwrites it.
void SignInInitiator::OnSignInSuccess(const std::string& result) {
    email = result;
    invoke(kOpenPopUp, kOpenDelaySeconds);
}

void SignInInitiator::OnSignInFailed(const std::string& result) { Log::error(result); }

void SignInInitiator::OpenPopUp() {
    PopUpManager* popUp = popUpUpload.get();
    if (!popUp) throw std::logic_error(describe() + " has no popUpUpload to open");
    popUp->object().setActive(true);
    popUp->setContentToShow(1);
}

}  // namespace pagepop::app

#pragma once
#include <memory>

#include "engine/core/Event.hpp"
#include "platform/signin/DevicePrompt.hpp"
#include "platform/signin/SignInTask.hpp"
#include "platform/signin/SignInTypes.hpp"

namespace pagepop::platform {

// The account sign-in service. One default instance serves the app; every sign-in uses the
// shared configuration, which is set once. Tasks end on a worker thread of the service; the
// events below are raised there too. Safe from any thread.
class AccountSignIn {
public:
    virtual ~AccountSignIn() = default;
    AccountSignIn(const AccountSignIn&) = delete;
    AccountSignIn& operator=(const AccountSignIn&) = delete;

    // The instance sign-ins go to. Throws std::logic_error while none has been set.
    [[nodiscard]] static AccountSignIn& defaultInstance();
    [[nodiscard]] static std::shared_ptr<AccountSignIn> defaultInstanceShared();
    // Null clears it.
    static void setDefaultInstance(std::shared_ptr<AccountSignIn> instance);

    // The shared configuration: null until set. Once set, the same object stays until reset.
    [[nodiscard]] static std::shared_ptr<SignInConfiguration> configuration();
    static void setConfiguration(std::shared_ptr<SignInConfiguration> configuration);
    // Forgets the shared configuration (a new run, tests).
    static void resetConfiguration();

    // An interactive sign-in, and one that uses only what the service already knows.
    [[nodiscard]] virtual std::shared_ptr<SignInTask> signIn() = 0;
    [[nodiscard]] virtual std::shared_ptr<SignInTask> signInSilently() = 0;
    // Forgets the signed-in account and every token.
    virtual void signOut() = 0;

    // Raised when a sign-in waits for the user to confirm on another device, and when that
    // wait is over (any outcome).
    engine::Event<const DevicePrompt&> onDevicePrompt;
    engine::Event<> onDevicePromptEnded;

protected:
    AccountSignIn() = default;
};

}  // namespace pagepop::platform

/*
 * Keeps the process-wide sign-in service and the shared configuration in two slots, both empty at
 * first and guarded by one mutex. The getters copy the shared_ptr under the lock, so what they
 * return stays alive even if the slot is changed afterwards.
 */
#include "platform/signin/AccountSignIn.hpp"

#include <mutex>
#include <stdexcept>

namespace pagepop::platform {

namespace {
std::mutex& guard() {
    static std::mutex m;
    return m;
}
std::shared_ptr<AccountSignIn>& instanceSlot() {
    static std::shared_ptr<AccountSignIn> s;
    return s;
}
std::shared_ptr<SignInConfiguration>& configurationSlot() {
    static std::shared_ptr<SignInConfiguration> s;
    return s;
}
}  // namespace

AccountSignIn& AccountSignIn::defaultInstance() {
    auto instance = defaultInstanceShared();
    if (!instance) throw std::logic_error("no account sign-in service has been set up");
    // The local share ends on return, so code that must outlive a change of service should hold
    // defaultInstanceShared() instead.
    return *instance;
}

std::shared_ptr<AccountSignIn> AccountSignIn::defaultInstanceShared() {
    std::lock_guard lock(guard());
    return instanceSlot();
}

void AccountSignIn::setDefaultInstance(std::shared_ptr<AccountSignIn> instance) {
    // Declared outside the locked block so that the replaced service is destroyed after the mutex
    // is released. Its destructor could otherwise deadlock by calling back into these functions,
    // as std::mutex is not recursive.
    std::shared_ptr<AccountSignIn> old;
    {
        std::lock_guard lock(guard());
        old = std::exchange(instanceSlot(), std::move(instance));
    }
}

std::shared_ptr<SignInConfiguration> AccountSignIn::configuration() {
    std::lock_guard lock(guard());
    return configurationSlot();
}

void AccountSignIn::setConfiguration(std::shared_ptr<SignInConfiguration> configuration) {
    std::lock_guard lock(guard());
    configurationSlot() = std::move(configuration);
}

void AccountSignIn::resetConfiguration() { setConfiguration(nullptr); }

}  // namespace pagepop::platform

#pragma once
#include <chrono>
#include <string>

namespace pagepop::platform {

// What a user without a browser on this machine needs to finish a sign-in elsewhere: the
// address to open on a phone or computer and the code to type there.
struct DevicePrompt {
    std::string verificationUri;
    // The address with the code in it, for a QR code; the plain address when the provider has none.
    std::string verificationUriComplete;
    std::string userCode;
    std::chrono::seconds expiresIn{0};
};

}  // namespace pagepop::platform

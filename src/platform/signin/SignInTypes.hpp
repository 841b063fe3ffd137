#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace pagepop::platform {

// What a sign-in asks the account provider for. Shared by reference: options changed on the
// shared configuration apply to the next sign-in.
struct SignInConfiguration {
    std::string webClientId;
    bool requestIdToken = false;
    bool requestEmail = false;
    bool useGameSignIn = false;
};

// The signed-in account, taken from a verified ID token.
struct SignInUser {
    std::string email;
    std::string displayName;
    // The raw ID token; kept in memory only, never logged or written.
    std::string idToken;
};

enum class SignInStatusCode {
    DeveloperError,   // the app's registration or configuration is unusable
    NetworkError,     // the provider could not be reached or did not answer in time
    InvalidAccount,   // the provider refused the account or the grant
    InvalidToken,     // the ID token failed verification
    InternalError,    // the provider answered with something unusable
    SignInRequired,   // a silent sign-in found no account to use
};

[[nodiscard]] std::string_view statusCodeName(SignInStatusCode code);

// One failure of a sign-in.
struct SignInFailure {
    SignInStatusCode status = SignInStatusCode::InternalError;
    std::string message;
};

// How a faulted sign-in reports: a list of the sign-in failures behind it (possibly empty)
// and a text of its own.
struct SignInAggregateFailure {
    std::vector<SignInFailure> innerFailures;
    std::string text = "One or more errors occurred.";
};

}  // namespace pagepop::platform

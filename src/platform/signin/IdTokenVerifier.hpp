#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json_fwd.hpp>

namespace pagepop::platform {

// What a verified ID token says about the account.
struct IdTokenClaims {
    std::string subject;
    std::string email;
    std::string name;
};

// What the ID token must match.
struct IdTokenExpectations {
    std::string issuer;
    std::string audience;  // the app's client id
    // The nonce sent with the request. A token without one passes only when `nonceRequired`
    // is off; a token with another one never does.
    std::string nonce;
    bool nonceRequired = true;
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
    std::chrono::seconds leeway{60};  // clock difference allowed for exp and iat
};

// Checks an ID token (a JWS signed with RS256) before anything in it is trusted: the signature
// against the provider's published key set (by key id), then issuer, audience, expiry,
// issued-at and nonce. Returns the claims, or a text saying what failed (no token contents).
class IdTokenVerifier {
public:
    using Result = std::variant<IdTokenClaims, std::string>;

    [[nodiscard]] static Result verify(const std::string& token, const nlohmann::json& keySet,
                                       const IdTokenExpectations& expect);

    // The RSA public key of one JSON web key ("kty" "RSA", "n", "e") as PEM; empty when unusable.
    [[nodiscard]] static std::string rsaKeyPem(const nlohmann::json& key);
};

}  // namespace pagepop::platform

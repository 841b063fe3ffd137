#pragma once
#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pagepop::test {

// An OpenID Connect provider on https://127.0.0.1:<port> for tests, with a CA of its own:
// discovery document, key set (RS256), an authorization page that answers at once for the
// user, a token endpoint for the code grant (checks the PKCE verifier) and the device grant,
// and a device authorization endpoint. What the ID tokens say and how the user answers are
// set per test.
class TestOidcProvider {
public:
    // How the issued ID token is spoiled.
    enum class TokenFault { None, BadSignature, OtherAudience, Expired, WrongNonce, OtherIssuer, NoNonce, UnknownKey };
    // One answer of the token endpoint to a device-grant poll.
    enum class DeviceStep { Pending, SlowDown, Approve, Deny, Expired };

    struct Account {
        std::string subject = "1234567890";
        std::string email = "ada@example.org";
        std::string name = "Ada Lovelace";
    };

    // `clientId` is the audience of good tokens.
    explicit TestOidcProvider(std::string clientId);
    ~TestOidcProvider();
    TestOidcProvider(const TestOidcProvider&) = delete;
    TestOidcProvider& operator=(const TestOidcProvider&) = delete;

    // "https://127.0.0.1:<port>"
    [[nodiscard]] const std::string& issuer() const;
    // A PEM file with the provider's CA.
    [[nodiscard]] const std::filesystem::path& caBundle() const;

    Account account;
    TokenFault tokenFault = TokenFault::None;
    // The user's answer on the authorization page: approve, or deny ("access_denied").
    bool userApproves = true;
    // Device grant: the answers to the polls, in order; the last one repeats.
    std::deque<DeviceStep> deviceSteps = {DeviceStep::Approve};
    int deviceInterval = 1;
    int deviceExpiresIn = 60;
    // Every endpoint holds its answer back until the provider is destroyed.
    bool neverAnswers = false;

    // What it was asked.
    struct AuthorizationRequest {
        std::map<std::string, std::string> params;
    };
    [[nodiscard]] std::vector<AuthorizationRequest> authorizationRequests() const;
    [[nodiscard]] std::vector<std::map<std::string, std::string>> tokenRequests() const;
    [[nodiscard]] std::vector<std::chrono::steady_clock::time_point> devicePollTimes() const;
    [[nodiscard]] int discoveryCount() const;

    // Plays the system browser: follows the authorization address (over verified TLS) to the
    // provider's redirect and brings it to the app's loopback address, on a thread of its own.
    // Returns true at once, as an opener does.
    bool openInBrowser(const std::string& url);
    // Waits for the browser threads.
    void joinBrowsers();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pagepop::test

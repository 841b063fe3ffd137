#pragma once
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Settings.hpp"
#include "platform/signin/AccountSignIn.hpp"
#include "platform/signin/OidcHttp.hpp"

namespace pagepop::platform {

// Sign-in with an OpenID Connect provider. Each sign-in runs on a worker thread of its own:
// it reads the provider's discovery document and key set over verified TLS, then either opens
// the system browser on the authorization page (authorization code with PKCE, the answer
// coming back to a loopback redirect on 127.0.0.1) or, without a browser, runs the device
// authorization grant and raises onDevicePrompt with the address and code to show. The ID
// token is verified (signature against the key set, issuer, audience = the client id, expiry,
// issued-at, nonce) before its e-mail and name are used. Tokens stay in memory for the run;
// signOut() forgets them. The client id comes from the shared configuration.
class OidcSignIn final : public AccountSignIn {
public:
    enum class Flow { Automatic, Browser, Device };

    struct Options {
        std::string issuer = "https://accounts.google.com";
        // Sent to the token endpoint when set (some providers give installed apps one).
        std::string clientSecret;
        Flow flow = Flow::Automatic;
        OidcHttp::Options http;
        // How long the browser flow waits for the user.
        std::chrono::milliseconds userTimeout{std::chrono::minutes(5)};
        // What a "slow_down" answer adds to the device grant's polling interval.
        std::chrono::milliseconds slowDownStep{std::chrono::seconds(5)};
        // Opens the authorization page; the system browser by default.
        std::function<bool(const std::string& url)> openBrowser;
        // Whether the browser flow can be used (Automatic); a display and xdg-open by default.
        std::function<bool()> browserAvailable;
    };

    // Settings (see docs/settings.md): "signin.issuer" (env PAGEPOP_SIGNIN_ISSUER),
    // "signin.clientSecret" (env PAGEPOP_SIGNIN_CLIENT_SECRET), "signin.flow"
    // ("auto", "browser", "device"), "signin.timeoutSeconds", "signin.requestTimeoutSeconds",
    // and "http.caBundle" (env PAGEPOP_HTTP_CA_BUNDLE) for an extra trusted CA. Throws
    // std::runtime_error naming the key when a value is unusable.
    [[nodiscard]] static Options optionsFrom(const engine::Settings& settings);

    explicit OidcSignIn(Options options);
    // Ends running sign-ins (cancelled) and waits for their workers.
    ~OidcSignIn() override;

    [[nodiscard]] std::shared_ptr<SignInTask> signIn() override { return start(false); }
    [[nodiscard]] std::shared_ptr<SignInTask> signInSilently() override { return start(true); }
    void signOut() override;

    // Whether an account is signed in now (its tokens held in memory).
    [[nodiscard]] bool signedIn() const;
    // Worker threads not yet joined; those of ended sign-ins are joined here and at each start.
    [[nodiscard]] std::size_t workersHeld();

private:
    struct Provider;
    struct Grant;
    struct Session {
        SignInUser user;
        std::string refreshToken;
        std::chrono::system_clock::time_point idTokenExpiry;
    };

    std::shared_ptr<SignInTask> start(bool silent);
    void run(const std::shared_ptr<SignInTask>& task, const SignInConfiguration& configuration, bool silent);
    // Each returns true when it ended the task.
    bool runBrowser(SignInTask& task, const Provider& provider, const SignInConfiguration& configuration,
                    std::optional<Session>& session);
    bool runDevice(SignInTask& task, const Provider& provider, const SignInConfiguration& configuration,
                   std::optional<Session>& session);
    bool runSilent(SignInTask& task, const Provider& provider, const SignInConfiguration& configuration,
                   std::optional<Session>& session);
    // Verifies a token response and makes the session from it; false (task faulted) when it fails.
    bool accept(SignInTask& task, const Provider& provider, const SignInConfiguration& configuration,
                const std::string& tokenResponse, const std::string& nonce, bool nonceRequired,
                std::optional<Session>& session);
    // Posts `fields` and the client secret to the token endpoint. A transport failure faults the
    // task (unless the service is stopping) and gives none.
    [[nodiscard]] std::optional<OidcHttp::Response> postToken(
        SignInTask& task, const Provider& provider, std::vector<std::pair<std::string, std::string>> fields) const;
    [[nodiscard]] std::string scope(const SignInConfiguration& configuration) const;
    bool sleepUnlessStopped(std::chrono::milliseconds duration) const;

    Options options_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    // Joins the workers whose sign-in has ended; mutex_ held.
    void reapEnded();
    std::vector<Worker> workers_;
    std::optional<Session> session_;
};

}  // namespace pagepop::platform

/*
 * Runs OidcSignIn against a test identity provider and checks both how each sign-in task ends and
 * which requests the provider saw. A fixture test sets the provider's switches first, builds the
 * service with make, starts a sign-in and waits for it in finished, since the work goes on after
 * signIn returns. The client configuration is static state in AccountSignIn, so the fixture
 * installs it before each test and resets it afterwards. The settings and query-string tests at
 * the end start no sign-in.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "platform/signin/LoopbackRedirect.hpp"
#include "platform/signin/OidcSignIn.hpp"
#include "support/TestOidcProvider.hpp"

namespace pagepop::platform {

using namespace pagepop::engine;
namespace {

using test::TestOidcProvider;
using namespace std::chrono_literals;

constexpr const char* kClientId = "pagepop-test.apps.example";

class OidcSignInTest : public ::testing::Test {
protected:
    // The provider member is already built when this body runs. The configuration is shared by
    // pointer, which lets single tests alter it in place through AccountSignIn::configuration().
    OidcSignInTest() {
        auto config = std::make_shared<SignInConfiguration>();
        config->webClientId = kClientId;
        config->requestEmail = true;
        config->requestIdToken = true;
        AccountSignIn::setConfiguration(config);
    }
    // The service goes first, so that no sign-in is left using the configuration when it is reset.
    // Members are destroyed only after this body, which would be too late.
    ~OidcSignInTest() override {
        service.reset();
        AccountSignIn::resetConfiguration();
    }

    // Gives timeouts short enough for a test, and tests then change single fields. The result must
    // not outlive the fixture, because openBrowser captures this.
    OidcSignIn::Options options(OidcSignIn::Flow flow) {
        OidcSignIn::Options o;
        o.issuer = provider.issuer();
        o.flow = flow;
        // The provider's certificate is accepted through this bundle; with it cleared, the sign-in
        // ends in a network error.
        o.http.caBundle = provider.caBundle().string();
        o.http.timeout = 10s;
        o.userTimeout = 10s;
        // The device polling test counts on this step: after a slow_down its one-second interval
        // becomes 1.3 s.
        o.slowDownStep = 300ms;
        o.openBrowser = [this](const std::string& url) { return provider.openInBrowser(url); };
        return o;
    }
    OidcSignIn& make(OidcSignIn::Flow flow) { return make(options(flow)); }
    // Each call replaces the service, so a reference from an earlier call dangles. The new service
    // is built before the old one is destroyed.
    OidcSignIn& make(OidcSignIn::Options o) {
        service = std::make_unique<OidcSignIn>(std::move(o));
        return *service;
    }
    // The 30 s wait is longer than the 10 s HTTP and user timeouts, so those get to end the task
    // first. On a timeout the check is recorded and the unfinished task is still returned.
    static std::shared_ptr<SignInTask> finished(std::shared_ptr<SignInTask> task) {
        EXPECT_TRUE(task->waitFor(30s)) << "the sign-in never ended";
        return task;
    }
    // Joins status name and message with a space. A task that succeeded or was cancelled gives an
    // empty string, so comparing with an expected failure text also proves that the task faulted.
    static std::string failureText(const SignInTask& task) {
        if (!task.isFaulted() || task.exception().innerFailures.empty()) return {};
        const auto& f = task.exception().innerFailures.front();
        return std::string(statusCodeName(f.status)) + " " + f.message;
    }

    // Declared before service and therefore destroyed after it, since the service's browser
    // callback calls into the provider.
    TestOidcProvider provider{kClientId};
    std::unique_ptr<OidcSignIn> service;
};

TEST_F(OidcSignInTest, BrowserSignInWithPkceOnALoopbackRedirectYieldsTheVerifiedAccount) {
    auto task = finished(make(OidcSignIn::Flow::Browser).signIn());
    ASSERT_EQ(task->state(), SignInTask::State::Succeeded) << failureText(*task);
    EXPECT_EQ(task->result().email, "ada@example.org");
    EXPECT_EQ(task->result().displayName, "Ada Lovelace");
    EXPECT_FALSE(task->result().idToken.empty());
    EXPECT_TRUE(service->signedIn());

    const auto auths = provider.authorizationRequests();
    ASSERT_EQ(auths.size(), 1u);
    // A copy, because operator[] needs a map it can change. An absent parameter then reads as an
    // empty string and fails its check instead of throwing.
    auto p = auths[0].params;
    EXPECT_EQ(p["client_id"], kClientId);
    EXPECT_EQ(p["response_type"], "code");
    EXPECT_EQ(p["code_challenge_method"], "S256");
    // An S256 challenge is a 32-byte SHA-256 digest in unpadded base64url: 256 bits at 6 bits a
    // character round up to 43 characters.
    EXPECT_EQ(p["code_challenge"].size(), 43u);
    EXPECT_GE(p["state"].size(), 43u);
    EXPECT_GE(p["nonce"].size(), 43u);
    EXPECT_NE(p["scope"].find("openid"), std::string::npos);
    EXPECT_NE(p["scope"].find("email"), std::string::npos);
    // rfind with position 0 is a prefix test; the port after the colon is left open.
    EXPECT_EQ(p["redirect_uri"].rfind("http://127.0.0.1:", 0), 0u);

    const auto tokens = provider.tokenRequests();
    ASSERT_EQ(tokens.size(), 1u);
    auto t = tokens[0];
    EXPECT_EQ(t["grant_type"], "authorization_code");
    // OAuth requires the code exchange to repeat the redirect URI of the authorization request
    // exactly.
    EXPECT_EQ(t["redirect_uri"], p["redirect_uri"]);
    // 43 characters is the shortest code verifier that PKCE allows.
    EXPECT_GE(t["code_verifier"].size(), 43u);
    EXPECT_EQ(t.count("client_secret"), 0u);
}

TEST_F(OidcSignInTest, TheClientSecretGoesToTheTokenEndpointWhenSet) {
    auto o = options(OidcSignIn::Flow::Browser);
    o.clientSecret = "installed-app-secret";
    auto task = finished(make(std::move(o)).signIn());
    ASSERT_EQ(task->state(), SignInTask::State::Succeeded) << failureText(*task);
    EXPECT_EQ(provider.tokenRequests().at(0).at("client_secret"), "installed-app-secret");
    // The authorization URL passes through the user's browser, so the secret must not appear in
    // it.
    EXPECT_EQ(provider.authorizationRequests().at(0).params.count("client_secret"), 0u);
}

TEST_F(OidcSignInTest, ADeniedBrowserSignInIsCancelled) {
    provider.userApproves = false;
    auto task = finished(make(OidcSignIn::Flow::Browser).signIn());
    EXPECT_EQ(task->state(), SignInTask::State::Cancelled);
    // A denial brings back no code, so there is nothing to exchange at the token endpoint.
    EXPECT_TRUE(provider.tokenRequests().empty());
    EXPECT_FALSE(service->signedIn());
}

TEST_F(OidcSignInTest, ABrowserTheUserNeverFinishesInTimeIsCancelled) {
    auto o = options(OidcSignIn::Flow::Browser);
    o.openBrowser = [](const std::string&) { return true; };  // the user closes the page
    // The opener reports success but no redirect ever arrives, so this limit alone ends the wait,
    // as a cancellation and not a fault.
    o.userTimeout = 300ms;
    auto task = finished(make(std::move(o)).signIn());
    EXPECT_EQ(task->state(), SignInTask::State::Cancelled);
}

TEST_F(OidcSignInTest, ABrowserThatCannotBeOpenedFaults) {
    auto o = options(OidcSignIn::Flow::Browser);
    o.openBrowser = [](const std::string&) { return false; };
    auto task = finished(make(std::move(o)).signIn());
    EXPECT_EQ(failureText(*task), "DeveloperError could not open the web browser");
}

// Every spoiled ID token is refused before anything in it is used, in both grants.
struct TokenCase {
    // Becomes the suffix of the generated test's name, so it must be unique and hold only letters,
    // digits or underscores.
    const char* name;
    TestOidcProvider::TokenFault fault;
    // The text after the status name; the tests put "InvalidToken " in front of it.
    const char* message;
};

class OidcTokenFaultTest : public OidcSignInTest, public ::testing::WithParamInterface<TokenCase> {};

// The provider completes the whole browser flow and spoils only the token, so the refusal has to
// come from the service's own checks, and no account may be held afterwards.
TEST_P(OidcTokenFaultTest, BrowserSignInRefusesTheToken) {
    provider.tokenFault = GetParam().fault;
    auto task = finished(make(OidcSignIn::Flow::Browser).signIn());
    EXPECT_EQ(failureText(*task), std::string("InvalidToken ") + GetParam().message);
    EXPECT_FALSE(service->signedIn());
}

TEST_P(OidcTokenFaultTest, DeviceSignInRefusesTheToken) {
    // Only the missing nonce is let through here; a wrong one must still be refused.
    // DeviceGrantWithoutANonceInTheTokenIsAccepted covers the skipped case.
    if (GetParam().fault == TestOidcProvider::TokenFault::NoNonce) GTEST_SKIP() << "device grants need no nonce";
    provider.tokenFault = GetParam().fault;
    auto task = finished(make(OidcSignIn::Flow::Device).signIn());
    EXPECT_EQ(failureText(*task), std::string("InvalidToken ") + GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, OidcTokenFaultTest,
    ::testing::Values(
        TokenCase{"BadSignature", TestOidcProvider::TokenFault::BadSignature, "the ID token's signature does not verify"},
        TokenCase{"UnknownKey", TestOidcProvider::TokenFault::UnknownKey, "no published key matches the ID token's key id"},
        TokenCase{"OtherAudience", TestOidcProvider::TokenFault::OtherAudience, "the ID token is for another audience"},
        TokenCase{"Expired", TestOidcProvider::TokenFault::Expired, "the ID token has expired"},
        TokenCase{"WrongNonce", TestOidcProvider::TokenFault::WrongNonce, "the ID token's nonce does not match the request"},
        TokenCase{"NoNonce", TestOidcProvider::TokenFault::NoNonce, "the ID token's nonce does not match the request"},
        TokenCase{"OtherIssuer", TestOidcProvider::TokenFault::OtherIssuer, "the ID token comes from another issuer"}),
    [](const ::testing::TestParamInfo<TokenCase>& c) { return std::string(c.param.name); });

TEST_F(OidcSignInTest, DeviceGrantShowsTheCodeAndPollsAsTheProviderAsks) {
    // One step answers one poll, so these three give exactly three polls: pending, slow down,
    // approved.
    provider.deviceSteps = {TestOidcProvider::DeviceStep::Pending, TestOidcProvider::DeviceStep::SlowDown,
                            TestOidcProvider::DeviceStep::Approve};
    OidcSignIn& s = make(OidcSignIn::Flow::Device);
    std::mutex m;
    std::vector<DevicePrompt> prompts;
    std::atomic<int> ended{0};
    // Subscribed before signIn, or the prompt could be raised with nobody listening. The lock lets
    // the handler run on a thread other than the test's.
    s.onDevicePrompt.subscribe([&](const DevicePrompt& p) {
        std::lock_guard lock(m);
        prompts.push_back(p);
    });
    s.onDevicePromptEnded.subscribe([&] { ++ended; });

    auto task = finished(s.signIn());
    ASSERT_EQ(task->state(), SignInTask::State::Succeeded) << failureText(*task);
    EXPECT_EQ(task->result().email, "ada@example.org");
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].userCode, "WDJB-MJHT");
    EXPECT_EQ(prompts[0].verificationUri, provider.issuer() + "/activate");
    EXPECT_EQ(prompts[0].verificationUriComplete, provider.issuer() + "/activate?user_code=WDJB-MJHT");
    // Read as soon as the task has ended, so the event must be raised before the task completes,
    // and only once.
    EXPECT_EQ(ended.load(), 1);

    const auto polls = provider.devicePollTimes();
    ASSERT_EQ(polls.size(), 3u);
    // One second between polls, and a slow_down adds its step from then on.
    EXPECT_GE(polls[1] - polls[0], 1s - 50ms);
    // The gap after the slow_down must be at least 1000 + 300 - 50 = 1250 ms; the 50 ms allows for
    // timing jitter.
    EXPECT_GE(polls[2] - polls[1], 1s + 300ms - 50ms);
}

TEST_F(OidcSignInTest, DeviceGrantWithoutANonceInTheTokenIsAccepted) {
    provider.tokenFault = TestOidcProvider::TokenFault::NoNonce;
    auto task = finished(make(OidcSignIn::Flow::Device).signIn());
    EXPECT_EQ(task->state(), SignInTask::State::Succeeded) << failureText(*task);
}

TEST_F(OidcSignInTest, DeviceGrantDeniedOrExpiredIsCancelled) {
    // Both answers end the grant on the user's side, so they count as cancellations, not faults.
    for (auto step : {TestOidcProvider::DeviceStep::Deny, TestOidcProvider::DeviceStep::Expired}) {
        provider.deviceSteps = {step};
        auto task = finished(make(OidcSignIn::Flow::Device).signIn());
        EXPECT_EQ(task->state(), SignInTask::State::Cancelled);
    }
}

TEST_F(OidcSignInTest, DeviceGrantEndsWhenTheCodeExpiresWhileStillPending) {
    provider.deviceSteps = {TestOidcProvider::DeviceStep::Pending};
    provider.deviceExpiresIn = 2;
    const auto start = std::chrono::steady_clock::now();
    auto task = finished(make(OidcSignIn::Flow::Device).signIn());
    EXPECT_EQ(task->state(), SignInTask::State::Cancelled);
    // The task must not give up before the code's two seconds are over; 100 ms is allowed for
    // clock differences.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 2s - 100ms);
    // With a second between polls, no more than two fit into the code's lifetime.
    EXPECT_LE(provider.devicePollTimes().size(), 2u);
}

TEST_F(OidcSignInTest, AProviderThatNeverAnswersFaultsWithANetworkError) {
    provider.neverAnswers = true;
    auto o = options(OidcSignIn::Flow::Browser);
    o.http.timeout = 500ms;
    auto task = finished(make(std::move(o)).signIn());
    const std::string text = failureText(*task);
    // Only the start of the message is fixed, which leaves room for transport details after it.
    EXPECT_EQ(text.rfind("NetworkError could not read the provider's discovery document", 0), 0u) << text;
}

TEST_F(OidcSignInTest, AProviderWhoseCertificateIsNotTrustedIsNotSpokenTo) {
    auto o = options(OidcSignIn::Flow::Browser);
    o.http.caBundle.clear();
    auto task = finished(make(std::move(o)).signIn());
    EXPECT_EQ(failureText(*task).rfind("NetworkError", 0), 0u) << failureText(*task);
    // The TLS handshake fails before any HTTP request is sent, so the provider must not have
    // counted a discovery.
    EXPECT_EQ(provider.discoveryCount(), 0);
}

TEST_F(OidcSignInTest, NoClientIdIsADeveloperError) {
    // Changes the fixture's configuration in place; the destructor's reset keeps this from
    // reaching later tests.
    AccountSignIn::configuration()->webClientId.clear();
    auto task = finished(make(OidcSignIn::Flow::Browser).signIn());
    EXPECT_EQ(failureText(*task), "DeveloperError no web client id is configured");
}

TEST_F(OidcSignInTest, EndedSignInsDoNotKeepTheirWorkerThreads) {
    AccountSignIn::configuration()->webClientId.clear();  // each ends at once, offline
    OidcSignIn& s = make(OidcSignIn::Flow::Browser);
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(finished(s.signIn())->isFaulted());
    // A task can end slightly before its worker thread is given back, so the count is polled, with
    // a deadline that keeps a leak from hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (s.workersHeld() != 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(s.workersHeld(), 0u);
}

TEST_F(OidcSignInTest, SilentSignInUsesTheHeldAccountUntilSignOutForgetsIt) {
    OidcSignIn& s = make(OidcSignIn::Flow::Browser);
    auto silentFirst = finished(s.signInSilently());
    EXPECT_EQ(failureText(*silentFirst), "SignInRequired no account is signed in");

    ASSERT_EQ(finished(s.signIn())->state(), SignInTask::State::Succeeded);
    auto silent = finished(s.signInSilently());
    ASSERT_EQ(silent->state(), SignInTask::State::Succeeded) << failureText(*silent);
    EXPECT_EQ(silent->result().email, "ada@example.org");
    // Still the one request from signIn: the silent sign-in was answered from the held account
    // without opening the browser again.
    EXPECT_EQ(provider.authorizationRequests().size(), 1u);

    s.signOut();
    EXPECT_FALSE(s.signedIn());
    EXPECT_EQ(finished(s.signInSilently())->state(), SignInTask::State::Faulted);
}

TEST_F(OidcSignInTest, SettingsGiveTheIssuerTheFlowAndTheTimeouts) {
    Settings settings;
    EXPECT_EQ(OidcSignIn::optionsFrom(settings).issuer, "https://accounts.google.com");
    // The trailing slash has to be dropped, so that a path appended to the issuer gets a single
    // slash.
    settings.set("signin.issuer", std::string("https://id.example.org/"));
    settings.set("signin.flow", std::string("device"));
    settings.set("signin.timeoutSeconds", 12.0);
    const auto o = OidcSignIn::optionsFrom(settings);
    EXPECT_EQ(o.issuer, "https://id.example.org");
    EXPECT_EQ(o.flow, OidcSignIn::Flow::Device);
    EXPECT_EQ(o.userTimeout, 12s);

    // An issuer over plain http is refused with an exception.
    settings.set("signin.issuer", std::string("http://id.example.org"));
    EXPECT_THROW((void)OidcSignIn::optionsFrom(settings), std::runtime_error);
    // Puts a valid issuer back, so that the next exception can only come from the unknown flow.
    settings.set("signin.issuer", std::string("https://id.example.org"));
    settings.set("signin.flow", std::string("telepathy"));
    EXPECT_THROW((void)OidcSignIn::optionsFrom(settings), std::runtime_error);
}

TEST(LoopbackRedirectTest, QueryParametersAreDecoded) {
    // Covers %2F to a slash, %20 and + to a space, and a key with or without "=" to an empty
    // value. Of two "code" keys the first wins, so "second" is dropped.
    const auto p = LoopbackRedirect::parseQuery("code=4%2F0Ab%20c&state=x+y&empty=&flag&code=second");
    EXPECT_EQ(p.at("code"), "4/0Ab c");
    EXPECT_EQ(p.at("state"), "x y");
    EXPECT_EQ(p.at("empty"), "");
    EXPECT_EQ(p.at("flag"), "");
}

}  // namespace
}  // namespace pagepop::platform

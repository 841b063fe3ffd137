/*
 * Signs a user in with an OpenID Connect provider, on one worker thread per attempt. start hands
 * back a task at once; run then fetches the discovery document and the keys and passes control to
 * the browser, device or silent flow. Tokens from the provider go through accept, which has them
 * verified before a session is made. The flows return true once the task has been ended or a
 * session is ready, and false when shutdown interrupted them. mutex_ guards the session and the
 * worker list, while stop_ breaks off transfers and waits.
 */
#include "platform/signin/OidcSignIn.hpp"

#include <stdexcept>

#include <jwt/jwt.hpp>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "platform/signin/BrowserLauncher.hpp"
#include "platform/signin/IdTokenVerifier.hpp"
#include "platform/signin/LoopbackRedirect.hpp"

namespace pagepop::platform {

using namespace pagepop::engine;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;
using nlohmann::json;

// Encodes to ordinary base64 first, then swaps the characters in place and cuts the padding: 32
// bytes give 44 characters, of which 43 remain.
std::string base64Url(const std::string& bytes) {
    std::string b64 = jwt::base64_encode(bytes.data(), bytes.size());
    b64.resize(jwt::base64_uri_encode(b64.data(), b64.size()));
    return b64;
}

// A random text of 43 URL-safe characters (256 bits).
std::string randomToken() {
    std::string bytes(32, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(bytes.size())) != 1)
        throw std::runtime_error("no random bytes for the sign-in");
    return base64Url(bytes);
}

// The result is the 32 raw digest bytes, not hex, because the S256 code challenge is the base64url
// form of exactly those bytes.
std::string sha256(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    return std::string(reinterpret_cast<const char*>(digest), length);
}

bool isHttps(const std::string& url) { return url.rfind("https://", 0) == 0; }

// A missing field and one of another type both read as empty, so callers need one test for "not
// usable".
std::string stringField(const json& doc, const char* name) {
    auto it = doc.find(name);
    return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Parses without exceptions: broken JSON and valid JSON that is not an object both give nullopt,
// so stringField can rely on having an object.
std::optional<json> parseObject(const std::string& text) {
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    return doc;
}

// "error" and "error_description" of an OAuth error answer, for a failure message.
std::string describeError(const json& doc) {
    std::string text = stringField(doc, "error");
    const std::string description = stringField(doc, "error_description");
    if (!description.empty()) text += ": " + description;
    return text;
}

// An endpoint may already carry a query of its own; the fields are then joined with "&" instead of
// starting a second "?".
std::string withQuery(const std::string& endpoint, const Fields& fields) {
    return endpoint + (endpoint.find('?') == std::string::npos ? "?" : "&") + OidcHttp::encodeForm(fields);
}

}  // namespace

// What one run learned from discovery. It lives on the worker's stack, so concurrent sign-ins do
// not share it.
struct OidcSignIn::Provider {
    std::string issuer;
    std::string authorizationEndpoint;
    std::string tokenEndpoint;
    std::string deviceEndpoint;
    json keySet;
};

OidcSignIn::Options OidcSignIn::optionsFrom(const Settings& settings) {
    Options o;
    o.issuer = settings.stringOr("signin.issuer", o.issuer, "PAGEPOP_SIGNIN_ISSUER");
    if (!isHttps(o.issuer)) throw std::runtime_error("setting signin.issuer must be an https:// address");
    while (o.issuer.size() > 8 && o.issuer.back() == '/') o.issuer.pop_back();
    o.clientSecret = settings.stringOr("signin.clientSecret", {}, "PAGEPOP_SIGNIN_CLIENT_SECRET");
    const std::string flow = settings.stringOr("signin.flow", "auto");
    if (flow == "auto")
        o.flow = Flow::Automatic;
    else if (flow == "browser")
        o.flow = Flow::Browser;
    else if (flow == "device")
        o.flow = Flow::Device;
    else
        throw std::runtime_error("setting signin.flow must be auto, browser or device");
    const double wait = settings.numberOr("signin.timeoutSeconds", 300);
    const double request = settings.numberOr("signin.requestTimeoutSeconds", 30);
    // Written as a negated comparison so that NaN is refused along with zero and negative numbers.
    // Fractions of a second are kept down to the millisecond: 0.5 becomes 500.
    if (!(wait > 0) || !(request > 0))
        throw std::runtime_error("settings signin.timeoutSeconds and signin.requestTimeoutSeconds must be positive");
    o.userTimeout = std::chrono::milliseconds(static_cast<long long>(wait * 1000));
    o.http.timeout = std::chrono::milliseconds(static_cast<long long>(request * 1000));
    std::string ca = settings.stringOr("http.caBundle", {}, "PAGEPOP_HTTP_CA_BUNDLE");
    // A relative CA path is taken from the settings' base directory, so it does not depend on the
    // directory the program was started in.
    if (!ca.empty() && std::filesystem::path(ca).is_relative() && !settings.baseDir().empty())
        ca = (settings.baseDir() / ca).string();
    o.http.caBundle = ca;
    return o;
}

// The two browser hooks may be supplied by the caller; the ones left empty fall back to
// BrowserLauncher, so later code can call them without a test.
OidcSignIn::OidcSignIn(Options options) : options_(std::move(options)) {
    if (!options_.openBrowser) options_.openBrowser = [](const std::string& url) { return BrowserLauncher::open(url); };
    if (!options_.browserAvailable) options_.browserAvailable = [] { return BrowserLauncher::available(); };
}

// stop_ must be set before the joins, or they could last until the user's timeout. The workers are
// moved out under the lock but joined without it, because a finishing worker takes mutex_ to store
// its session and would otherwise deadlock with this thread.
OidcSignIn::~OidcSignIn() {
    stop_ = true;
    std::vector<Worker> workers;
    {
        std::lock_guard lock(mutex_);
        workers.swap(workers_);
    }
    for (auto& w : workers) w.thread.join();
}

// The caller must hold mutex_. A worker sets its flag as its last step, so joining it here takes
// next to no time and cannot wait on the lock.
void OidcSignIn::reapEnded() {
    // An ended thread keeps its stack until it is joined; a kiosk signs in guest after guest.
    std::erase_if(workers_, [](Worker& w) {
        if (!w.ended->load()) return false;
        w.thread.join();
        return true;
    });
}

// Counts the workers still running, after the ended ones have been joined.
std::size_t OidcSignIn::workersHeld() {
    std::lock_guard lock(mutex_);
    reapEnded();
    return workers_.size();
}

std::shared_ptr<SignInTask> OidcSignIn::start(bool silent) {
    auto task = std::make_shared<SignInTask>();
    SignInConfiguration configuration;
    if (auto shared = AccountSignIn::configuration()) configuration = *shared;
    std::lock_guard lock(mutex_);
    reapEnded();
    // The flag is shared by the thread and its entry in workers_. A pointer into the vector would
    // go stale when the vector grows or an entry is erased.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    // The configuration is captured by value, so a later change does not reach a sign-in under
    // way. The catch keeps an exception from leaving the thread, which would end the process; it
    // also turns failures such as missing random bytes into a fault of the task.
    std::thread thread([this, task, configuration, silent, ended] {
        try {
            run(task, configuration, silent);
        } catch (const std::exception& e) {
            task->fault(SignInStatusCode::InternalError, e.what());
        }
        task->cancel();  // nothing ended it: the service is shutting down
        ended->store(true);
    });
    workers_.push_back({std::move(thread), std::move(ended)});
    return task;
}

// Forgets the session held in memory; the provider is not contacted.
void OidcSignIn::signOut() {
    std::lock_guard lock(mutex_);
    session_.reset();
}

bool OidcSignIn::signedIn() const {
    std::lock_guard lock(mutex_);
    return session_.has_value();
}

// Adds the client secret when there is one and posts to the token endpoint. A refusal by the
// provider still comes back as a response; nullopt means the transfer itself failed, and the task
// has then been faulted unless the service is stopping. That is why callers answer nullopt with
// "return !stop_".
std::optional<OidcHttp::Response> OidcSignIn::postToken(SignInTask& task, const Provider& provider,
                                                        Fields fields) const {
    if (!options_.clientSecret.empty()) fields.emplace_back("client_secret", options_.clientSecret);
    const OidcHttp http(options_.http, stop_);
    auto response = http.postForm(provider.tokenEndpoint, fields);
    if (response.error.empty()) return response;
    if (!stop_)
        task.fault(SignInStatusCode::NetworkError, "could not reach the provider's token endpoint: " + response.error);
    return std::nullopt;
}

// "openid" is what makes the provider issue an ID token; "email" is added only when the app asks
// for the address.
std::string OidcSignIn::scope(const SignInConfiguration& configuration) const {
    std::string s = "openid profile";
    if (configuration.requestEmail) s += " email";
    return s;
}

// Sleeps in slices of at most 20 ms so that shutdown is noticed quickly. The added millisecond
// makes up for the cast rounding down: with 0.4 ms left the slice would be 0 and the loop would
// spin. False means stop_ was set.
bool OidcSignIn::sleepUnlessStopped(std::chrono::milliseconds duration) const {
    const auto until = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < until) {
        if (stop_) return false;
        std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(
            std::chrono::milliseconds(20),
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()) +
                std::chrono::milliseconds(1)));
    }
    return !stop_;
}

// Checks the configuration, loads the provider's data, runs one flow and stores the result. The
// returns on stop_ leave the task open on purpose; the thread body in start cancels it afterwards.
void OidcSignIn::run(const std::shared_ptr<SignInTask>& task, const SignInConfiguration& configuration, bool silent) {
    if (configuration.webClientId.empty()) {
        task->fault(SignInStatusCode::DeveloperError, "no web client id is configured");
        return;
    }
    const OidcHttp http(options_.http, stop_);

    // Discovery and keys, over verified TLS, every time: keys rotate.
    Provider provider;
    const auto discovery = http.get(options_.issuer + "/.well-known/openid-configuration");
    if (!discovery.error.empty()) {
        if (stop_) return;
        task->fault(SignInStatusCode::NetworkError, "could not read the provider's discovery document: " + discovery.error);
        return;
    }
    const auto doc = discovery.ok() ? parseObject(discovery.body) : std::nullopt;
    if (!doc) {
        task->fault(SignInStatusCode::InternalError,
                    "the provider's discovery document is unusable (status " + std::to_string(discovery.status) + ")");
        return;
    }
    provider.issuer = stringField(*doc, "issuer");
    provider.authorizationEndpoint = stringField(*doc, "authorization_endpoint");
    provider.tokenEndpoint = stringField(*doc, "token_endpoint");
    provider.deviceEndpoint = stringField(*doc, "device_authorization_endpoint");
    const std::string jwksUri = stringField(*doc, "jwks_uri");
    // The name must equal the configured issuer character for character. It later becomes the
    // expected "iss" of the ID token, so a document naming someone else must not get that far.
    if (provider.issuer != options_.issuer) {
        task->fault(SignInStatusCode::InternalError, "the provider's discovery document names another issuer");
        return;
    }
    // These two addresses are needed by every interactive flow and by refreshing, so a missing or
    // non-https one ends the run. The cast gives both list entries the same pointer type.
    for (const std::string* url : {static_cast<const std::string*>(&provider.tokenEndpoint), &jwksUri}) {
        if (!isHttps(*url)) {
            task->fault(SignInStatusCode::InternalError, "the provider's discovery document lacks an https endpoint");
            return;
        }
    }
    // The interactive endpoints are optional: one that is not https is cleared and from then on
    // counts as not offered.
    if (!provider.authorizationEndpoint.empty() && !isHttps(provider.authorizationEndpoint))
        provider.authorizationEndpoint.clear();
    if (!provider.deviceEndpoint.empty() && !isHttps(provider.deviceEndpoint)) provider.deviceEndpoint.clear();
    const auto keys = http.get(jwksUri);
    if (!keys.error.empty()) {
        if (stop_) return;
        task->fault(SignInStatusCode::NetworkError, "could not read the provider's key set: " + keys.error);
        return;
    }
    const auto keySet = keys.ok() ? parseObject(keys.body) : std::nullopt;
    if (!keySet) {
        task->fault(SignInStatusCode::InternalError, "the provider's key set is unusable");
        return;
    }
    provider.keySet = *keySet;

    std::optional<Session> session;
    bool ended = false;
    if (silent) {
        ended = runSilent(*task, provider, configuration, session);
    } else {
        Flow flow = options_.flow;
        // The browser is chosen when one can be opened here and the provider has an authorization
        // endpoint; otherwise the device flow is used. A flow fixed in the settings skips this
        // choice and faults later if its endpoint is missing.
        if (flow == Flow::Automatic)
            flow = options_.browserAvailable() && !provider.authorizationEndpoint.empty() ? Flow::Browser
                                                                                         : Flow::Device;
        ended = flow == Flow::Browser ? runBrowser(*task, provider, configuration, session)
                                      : runDevice(*task, provider, configuration, session);
    }
    // An ended run without a session has already faulted or cancelled the task, so there is
    // nothing left to report.
    if (!ended) return;
    if (session) {
        // The user is copied before the session is moved away. The session is stored first and the
        // lock released before the task succeeds, so code reacting to the success finds signedIn()
        // true and can take the lock itself.
        SignInUser user = session->user;
        {
            std::lock_guard lock(mutex_);
            session_ = std::move(session);
        }
        task->succeed(std::move(user));
    }
}

// Checks a token answer and builds a session from it. On failure it faults the task, returns false
// and leaves session untouched; on success it fills session and leaves ending the task to run.
bool OidcSignIn::accept(SignInTask& task, const Provider& provider, const SignInConfiguration& configuration,
                        const std::string& tokenResponse, const std::string& nonce, bool nonceRequired,
                        std::optional<Session>& session) {
    const auto doc = parseObject(tokenResponse);
    const std::string idToken = doc ? stringField(*doc, "id_token") : std::string();
    if (idToken.empty()) {
        task.fault(SignInStatusCode::InternalError, "the provider's token answer has no ID token");
        return false;
    }
    IdTokenExpectations expect;
    expect.issuer = provider.issuer;
    expect.audience = configuration.webClientId;
    expect.nonce = nonce;
    expect.nonceRequired = nonceRequired;
    auto result = IdTokenVerifier::verify(idToken, provider.keySet, expect);
    if (auto* why = std::get_if<std::string>(&result)) {
        task.fault(SignInStatusCode::InvalidToken, *why);
        return false;
    }
    const auto& claims = std::get<IdTokenClaims>(result);
    // The token itself is valid here, but an app that asked for an address cannot use an account
    // without one, so this has its own status.
    if (configuration.requestEmail && claims.email.empty()) {
        task.fault(SignInStatusCode::InvalidAccount, "the account has no e-mail address");
        return false;
    }
    Session s;
    s.user.email = claims.email;
    s.user.displayName = claims.name;
    if (configuration.requestIdToken) s.user.idToken = idToken;
    s.refreshToken = stringField(*doc, "refresh_token");
    // The expiry was checked by the verifier; read it again for silent sign-ins.
    try {
        // Decoding without verification is enough because this same text has just passed the
        // verifier. If reading the expiry fails, it is set to the present, which sends the next
        // silent sign-in to the refresh token.
        auto decoded = jwt::decode(idToken, jwt::params::algorithms({"RS256"}), jwt::params::verify(false));
        const json payload = decoded.payload().create_json_obj();
        s.idTokenExpiry = std::chrono::system_clock::time_point(std::chrono::seconds(payload.value("exp", 0LL)));
    } catch (const std::exception&) {
        s.idTokenExpiry = std::chrono::system_clock::now();
    }
    session = std::move(s);
    return true;
}

// Authorization code flow with PKCE. The listener is created first because its port is part of the
// address the browser gets, and it stays open until the answer has come in.
bool OidcSignIn::runBrowser(SignInTask& task, const Provider& provider, const SignInConfiguration& configuration,
                            std::optional<Session>& session) {
    if (provider.authorizationEndpoint.empty()) {
        task.fault(SignInStatusCode::DeveloperError, "the provider offers no authorization endpoint");
        return true;
    }
    LoopbackRedirect redirect;
    // The verifier stays in this process and only its hash goes into the browser's address; the
    // exchange below reveals it, so an intercepted code is useless on its own. state ties the
    // redirect to this attempt, and nonce ties the ID token to it.
    const std::string verifier = randomToken();
    const std::string state = randomToken();
    const std::string nonce = randomToken();
    const std::string url = withQuery(provider.authorizationEndpoint,
                                      {{"response_type", "code"},
                                       {"client_id", configuration.webClientId},
                                       {"redirect_uri", redirect.redirectUri()},
                                       {"scope", scope(configuration)},
                                       {"state", state},
                                       {"nonce", nonce},
                                       {"code_challenge", base64Url(sha256(verifier))},
                                       {"code_challenge_method", "S256"}});
    if (!options_.openBrowser(url)) {
        task.fault(SignInStatusCode::DeveloperError, "could not open the web browser");
        return true;
    }
    const auto answer = redirect.await(state, options_.userTimeout, stop_);
    // A timeout and a shutdown both give no answer; stop_ tells them apart.
    if (!answer) {
        if (stop_) return false;
        task.cancel();  // the user never came back
        return true;
    }
    // "access_denied" is the user saying no, which is a cancellation and not a fault. Other errors
    // are put into a JSON object so that describeError can word them like errors from the token
    // endpoint.
    if (auto it = answer->find("error"); it != answer->end()) {
        if (it->second == "access_denied") {
            task.cancel();
        } else {
            json doc = {{"error", it->second}};
            if (auto d = answer->find("error_description"); d != answer->end()) doc["error_description"] = d->second;
            task.fault(SignInStatusCode::InvalidAccount, "the provider refused the sign-in: " + describeError(doc));
        }
        return true;
    }
    const auto code = answer->find("code");
    if (code == answer->end() || code->second.empty()) {
        task.fault(SignInStatusCode::InternalError, "the provider's answer has no authorization code");
        return true;
    }

    // The provider compares redirect_uri with the one from the authorization request, so both must
    // come from the same listener.
    Fields fields = {{"grant_type", "authorization_code"},
                     {"code", code->second},
                     {"redirect_uri", redirect.redirectUri()},
                     {"client_id", configuration.webClientId},
                     {"code_verifier", verifier}};
    const auto tokens = postToken(task, provider, std::move(fields));
    if (!tokens) return !stop_;
    if (!tokens->ok()) {
        const auto doc = parseObject(tokens->body);
        if (doc && stringField(*doc, "error") == "access_denied") {
            task.cancel();
            return true;
        }
        task.fault(SignInStatusCode::InvalidAccount,
                   "the provider refused the code: " + (doc ? describeError(*doc) : "status " + std::to_string(tokens->status)));
        return true;
    }
    // The result can be ignored: either session is now filled or the task has been faulted, and
    // the flow is over in both cases.
    accept(task, provider, configuration, tokens->body, nonce, true, session);
    return true;
}

// Device flow for machines without a usable browser: asks for a code pair, shows the user's half
// through onDevicePrompt and polls the token endpoint with the other half until the user confirms,
// refuses or runs out of time.
bool OidcSignIn::runDevice(SignInTask& task, const Provider& provider, const SignInConfiguration& configuration,
                           std::optional<Session>& session) {
    if (provider.deviceEndpoint.empty()) {
        task.fault(SignInStatusCode::DeveloperError, "the provider offers no device authorization endpoint");
        return true;
    }
    const OidcHttp http(options_.http, stop_);
    const std::string nonce = randomToken();
    const auto start = http.postForm(provider.deviceEndpoint,
                                     {{"client_id", configuration.webClientId}, {"scope", scope(configuration)}, {"nonce", nonce}});
    if (!start.error.empty()) {
        if (stop_) return false;
        task.fault(SignInStatusCode::NetworkError, "could not reach the provider's device endpoint: " + start.error);
        return true;
    }
    // Parsed before the status is judged, because a refusal also carries a JSON document with the
    // reason.
    const auto doc = parseObject(start.body);
    if (!start.ok() || !doc) {
        task.fault(SignInStatusCode::InvalidAccount,
                   "the provider refused the device sign-in: " +
                       (doc ? describeError(*doc) : "status " + std::to_string(start.status)));
        return true;
    }
    const std::string deviceCode = stringField(*doc, "device_code");
    DevicePrompt prompt;
    prompt.userCode = stringField(*doc, "user_code");
    prompt.verificationUri = stringField(*doc, "verification_uri");
    // Some providers send the address under this older name.
    if (prompt.verificationUri.empty()) prompt.verificationUri = stringField(*doc, "verification_url");
    prompt.verificationUriComplete = stringField(*doc, "verification_uri_complete");
    if (prompt.verificationUriComplete.empty()) prompt.verificationUriComplete = prompt.verificationUri;
    const auto expiresIn = doc->value("expires_in", 0LL);
    // Without an "interval" the wait is 5 seconds, and an interval of 0 or less becomes 1 second,
    // so the loop cannot flood the provider.
    auto interval = std::chrono::milliseconds(std::chrono::seconds(std::max(1LL, doc->value("interval", 5LL))));
    if (deviceCode.empty() || prompt.userCode.empty() || prompt.verificationUri.empty() || expiresIn <= 0) {
        task.fault(SignInStatusCode::InternalError, "the provider's device answer is incomplete");
        return true;
    }
    prompt.expiresIn = std::chrono::seconds(expiresIn);
    const auto deadline = std::chrono::steady_clock::now() + prompt.expiresIn;
    // Raised on the worker thread, so handlers must be ready to be called from there.
    onDevicePrompt.raise(prompt);

    // Raises the end event from its destructor, so that every way out of the loop below,
    // exceptions included, takes the prompt down again.
    struct PromptEnd {
        AccountSignIn& self;
        ~PromptEnd() { self.onDevicePromptEnded.raise(); }
    } promptEnd{*this};

    Fields fields = {{"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
                     {"device_code", deviceCode},
                     {"client_id", configuration.webClientId}};
    for (;;) {
        // Another poll would come too late, so the rest of the time is slept out and the task is
        // cancelled. With 10 seconds of validity and an interval of 5, one poll happens just after
        // 5 seconds; the next would fall past 10 and is not made.
        if (std::chrono::steady_clock::now() + interval >= deadline) {
            if (!sleepUnlessStopped(std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())))
                return false;
            task.cancel();  // the code expired before the user confirmed it
            return true;
        }
        if (!sleepUnlessStopped(interval)) return false;
        const auto poll = postToken(task, provider, fields);
        if (!poll) return !stop_;
        if (poll->ok()) {
            // Device grants carry no nonce of ours by standard; one that is there must match.
            accept(task, provider, configuration, poll->body, nonce, false, session);
            return true;
        }
        const auto answer = parseObject(poll->body);
        const std::string error = answer ? stringField(*answer, "error") : std::string();
        if (error == "authorization_pending") continue;
        // The provider asks for a slower pace; the longer interval stays in force for the
        // remaining polls and can add up.
        if (error == "slow_down") {
            interval += options_.slowDownStep;
            continue;
        }
        if (error == "access_denied" || error == "expired_token") {
            task.cancel();
            return true;
        }
        task.fault(SignInStatusCode::InvalidAccount,
                   "the provider refused the device sign-in: " +
                       (answer ? describeError(*answer) : "status " + std::to_string(poll->status)));
        return true;
    }
}

// Renews a sign-in without the user: the known session is reused while its ID token is fresh,
// otherwise its refresh token is exchanged. When neither works the task faults with
// SignInRequired, which tells the app to start an interactive sign-in.
bool OidcSignIn::runSilent(SignInTask& task, const Provider& provider, const SignInConfiguration& configuration,
                           std::optional<Session>& session) {
    std::optional<Session> known;
    {
        // The session is copied so that the lock is not held during the network exchange.
        std::lock_guard lock(mutex_);
        known = session_;
    }
    if (!known) {
        task.fault(SignInStatusCode::SignInRequired, "no account is signed in");
        return true;
    }
    // The 60 seconds of margin keep a token from running out right after it is handed over: one
    // with 45 seconds left is refreshed, one with 5 minutes left is reused.
    if (known->idTokenExpiry > std::chrono::system_clock::now() + std::chrono::seconds(60)) {
        session = std::move(known);
        return true;
    }
    if (known->refreshToken.empty()) {
        task.fault(SignInStatusCode::SignInRequired, "the sign-in has expired");
        return true;
    }
    Fields fields = {{"grant_type", "refresh_token"},
                     {"refresh_token", known->refreshToken},
                     {"client_id", configuration.webClientId}};
    const auto tokens = postToken(task, provider, std::move(fields));
    if (!tokens) return !stop_;
    if (!tokens->ok()) {
        task.fault(SignInStatusCode::SignInRequired, "the provider no longer accepts the sign-in");
        return true;
    }
    if (!accept(task, provider, configuration, tokens->body, {}, false, session)) return true;
    // A provider may leave the refresh token out of its answer when the old one stays valid.
    // Without this line the next silent sign-in after expiry would fail.
    if (session->refreshToken.empty()) session->refreshToken = known->refreshToken;
    return true;
}

}  // namespace pagepop::platform

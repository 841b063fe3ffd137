/*
 * Plays an OpenID Connect provider over HTTPS for sign-in tests, and the user's browser too. The
 * browser path runs from /auth, which stores a one-time code with the request's parameters,
 * through the redirect to /token, which checks them and signs an ID token; the device path runs
 * from /device to repeated polls of /token. Handlers share the maps and logs in Impl under one
 * mutex and read the test's settings from the owning object as requests come in. The destructor
 * joins the browsers, wakes held handlers and then stops the server.
 */
#include "support/TestOidcProvider.hpp"

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <random>
#include <stdexcept>

#include <httplib.h>
#include <jwt/jwt.hpp>
#include <nlohmann/json.hpp>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "support/TestCertificates.hpp"

namespace pagepop::test {

namespace {

using nlohmann::json;

// base64_uri_encode() rewrites the text in place, drops the padding and returns the new length, to
// which the string is then cut. A 32-byte digest gives 44 characters with one "=", so 43 remain.
std::string base64Url(const std::string& bytes) {
    std::string b64 = jwt::base64_encode(bytes.data(), bytes.size());
    b64.resize(jwt::base64_uri_encode(b64.data(), b64.size()));
    return b64;
}

// Returns the 32 raw digest bytes, not hex: a PKCE challenge is the base64url form of the raw
// bytes.
std::string sha256(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<const char*>(digest), length);
}

// The private PEM signs tokens, while `n` and `e` are what /jwks publishes so that a client can
// check them.
struct RsaKey {
    std::string privatePem;
    std::string n;  // base64url
    std::string e;

    static RsaKey make() {
        EVP_PKEY* key = EVP_RSA_gen(2048);
        if (!key) throw std::runtime_error("could not make an RSA key");
        RsaKey k;
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
        char* data = nullptr;
        // `data` points into memory the BIO owns, so it is copied before BIO_free().
        const long len = BIO_get_mem_data(bio, &data);
        k.privatePem.assign(data, static_cast<std::size_t>(len));
        BIO_free(bio);
        for (auto [name, out] : {std::pair{OSSL_PKEY_PARAM_RSA_N, &k.n}, std::pair{OSSL_PKEY_PARAM_RSA_E, &k.e}}) {
            // Given a null pointer, EVP_PKEY_get_bn_param() allocates the number, which is why it
            // is freed below. The bytes are big-endian without leading zeros: the usual exponent
            // 65537 is 01 00 01 and becomes "AQAB".
            BIGNUM* bn = nullptr;
            EVP_PKEY_get_bn_param(key, name, &bn);
            std::string bytes(static_cast<std::size_t>(BN_num_bytes(bn)), '\0');
            BN_bn2bin(bn, reinterpret_cast<unsigned char*>(bytes.data()));
            BN_free(bn);
            *out = base64Url(bytes);
        }
        EVP_PKEY_free(key);
        return k;
    }
};

// Tries another random name when create_directory() reports that the folder already exists.
std::filesystem::path makeTempDir() {
    std::random_device rd;
    for (int attempt = 0; attempt < 16; ++attempt) {
        auto dir = std::filesystem::temp_directory_path() / ("pagepop-oidc-" + std::to_string(rd()));
        if (std::filesystem::create_directory(dir)) return dir;
    }
    throw std::runtime_error("could not make a temporary folder for the test provider");
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The counter keeps results distinct within the process even if the random number repeats.
std::string randomText() {
    static std::atomic<int> serial{0};
    std::random_device rd;
    return std::to_string(rd()) + "-" + std::to_string(++serial);
}

}  // namespace

struct TestOidcProvider::Impl {
    // Leads back to the settings a test changes on the provider; handlers look them up per
    // request, so a change affects later requests.
    TestOidcProvider* self = nullptr;
    std::string clientId;
    std::filesystem::path dir;
    std::filesystem::path caFile;
    std::string issuer;
    // The key whose public half /jwks publishes. It is generated anew for each provider, so tokens
    // from one do not verify against another.
    RsaKey key = RsaKey::make();
    RsaKey otherKey = RsaKey::make();  // signs the tokens with a bad signature
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;

    mutable std::mutex mutex;
    // Signalled by the destructor to let go of handlers waiting in holdIfSilent().
    std::condition_variable stopping;
    bool stopped = false;
    std::vector<AuthorizationRequest> authorizations;
    std::vector<std::map<std::string, std::string>> tokens;
    std::vector<std::chrono::steady_clock::time_point> polls;
    int discoveries = 0;
    // code -> what the authorization request said
    std::map<std::string, std::map<std::string, std::string>> codes;
    std::map<std::string, std::string> deviceNonces;  // device code -> nonce
    // Threads started by openInBrowser(), kept until joinBrowsers() takes them out.
    std::vector<std::thread> browsers;

    // Holds the answer back while the provider is set to never answer.
    void holdIfSilent() {
        // A held request waits for `stopped` alone: setting neverAnswers back to false does not
        // release it. Once woken, the handler goes on and answers as usual.
        std::unique_lock lock(mutex);
        if (!self->neverAnswers) return;
        stopping.wait(lock, [&] { return stopped; });
    }

    // Builds a signed token and spoils just the part that tokenFault selects, so a test can tell
    // which check of the client rejects it. An empty `nonce` means the request carried none.
    std::string idToken(const std::string& nonce) const {
        using namespace jwt::params;
        const TokenFault fault = self->tokenFault;
        const auto now = std::chrono::system_clock::now();
        const auto seconds = [](std::chrono::system_clock::time_point t) {
            return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
        };
        // BadSignature signs with the unpublished key but still names "test-key", so the client
        // finds a key and the signature does not match it.
        const RsaKey& signer = fault == TokenFault::BadSignature ? otherKey : key;
        jwt::jwt_object obj{algorithm("RS256"), secret(signer.privatePem)};
        // UnknownKey is the reverse: the signature is made with the published key, but the header
        // names one that /jwks does not list.
        obj.header().add_header("kid", fault == TokenFault::UnknownKey ? "other-key" : "test-key");
        obj.add_claim("iss", fault == TokenFault::OtherIssuer ? "https://accounts.example.com" : issuer);
        obj.add_claim("aud", fault == TokenFault::OtherAudience ? "someone-else.apps.example" : clientId);
        obj.add_claim("sub", self->account.subject);
        obj.add_claim("email", self->account.email);
        obj.add_claim("name", self->account.name);
        // An expired token keeps the normal one-hour lifetime, moved back: issued two hours ago,
        // ended one hour ago.
        if (fault == TokenFault::Expired) {
            obj.add_claim("iat", seconds(now - std::chrono::hours(2)));
            obj.add_claim("exp", seconds(now - std::chrono::hours(1)));
        } else {
            obj.add_claim("iat", seconds(now));
            obj.add_claim("exp", seconds(now + std::chrono::hours(1)));
        }
        // Without a nonce fault the client's nonce is echoed. An empty one leaves the claim out,
        // with the same result as NoNonce.
        if (fault == TokenFault::WrongNonce)
            obj.add_claim("nonce", "not-the-nonce-that-was-sent");
        else if (fault != TokenFault::NoNonce && !nonce.empty())
            obj.add_claim("nonce", nonce);
        std::error_code ec;
        return obj.signature(ec);
    }

    static void sendJson(httplib::Response& res, int status, const json& body) {
        res.status = status;
        res.set_content(body.dump(), "application/json");
    }

    // emplace() does not overwrite, so a parameter sent twice keeps its first value.
    static std::map<std::string, std::string> params(const httplib::Request& req) {
        std::map<std::string, std::string> out;
        for (const auto& [k, v] : req.params) out.emplace(k, v);
        return out;
    }

    // Logs the request before checking it, so refused ones appear in tokenRequests() too; one that
    // is being held is not logged until it is released. The client id is checked before the grant
    // type. The mutex is taken in short separate blocks, because it is not recursive and signing
    // does not need it.
    void token(const httplib::Request& req, httplib::Response& res) {
        holdIfSilent();
        auto p = params(req);
        {
            std::lock_guard lock(mutex);
            tokens.push_back(p);
        }
        const std::string grant = p["grant_type"];
        if (p["client_id"] != clientId) return sendJson(res, 401, {{"error", "invalid_client"}});
        if (grant == "authorization_code") {
            std::map<std::string, std::string> auth;
            {
                std::lock_guard lock(mutex);
                auto it = codes.find(p["code"]);
                if (it == codes.end()) return sendJson(res, 400, {{"error", "invalid_grant"}});
                // The code is removed before the checks below, so a wrong redirect_uri or verifier
                // uses it up as well.
                auth = it->second;
                codes.erase(it);  // a code works once
            }
            // The redirect_uri must be repeated exactly as it was sent to /auth.
            if (auth["redirect_uri"] != p["redirect_uri"])
                return sendJson(res, 400, {{"error", "invalid_grant"}, {"error_description", "redirect_uri"}});
            // PKCE: the client now reveals the verifier, and its hash must equal the challenge
            // stored with the code. A request to /auth that used another method, or none, fails
            // here.
            if (auth["code_challenge_method"] != "S256" || base64Url(sha256(p["code_verifier"])) != auth["code_challenge"])
                return sendJson(res, 400, {{"error", "invalid_grant"}, {"error_description", "PKCE verification failed"}});
            return sendJson(res, 200,
                            {{"access_token", "access-" + randomText()},
                             {"token_type", "Bearer"},
                             {"expires_in", 3600},
                             {"id_token", idToken(auth["nonce"])}});
        }
        if (grant == "urn:ietf:params:oauth:grant-type:device_code") {
            DeviceStep step;
            std::string nonce;
            {
                std::lock_guard lock(mutex);
                // Noted before the device code is looked up, so a poll with an unknown code counts
                // too.
                polls.push_back(std::chrono::steady_clock::now());
                auto it = deviceNonces.find(p["device_code"]);
                if (it == deviceNonces.end()) return sendJson(res, 400, {{"error", "invalid_grant"}});
                nonce = it->second;
                // Each poll uses up one step, but the last one stays. With {Pending, Approve} the
                // first poll is told to wait, and the second and later ones get a token. An empty
                // list means pending for as long as it stays empty.
                step = self->deviceSteps.empty() ? DeviceStep::Pending : self->deviceSteps.front();
                if (self->deviceSteps.size() > 1) self->deviceSteps.pop_front();
            }
            switch (step) {
                case DeviceStep::Pending: return sendJson(res, 400, {{"error", "authorization_pending"}});
                case DeviceStep::SlowDown: return sendJson(res, 400, {{"error", "slow_down"}});
                case DeviceStep::Deny: return sendJson(res, 400, {{"error", "access_denied"}});
                case DeviceStep::Expired: return sendJson(res, 400, {{"error", "expired_token"}});
                case DeviceStep::Approve: break;
            }
            return sendJson(res, 200,
                            {{"access_token", "access-" + randomText()},
                             {"token_type", "Bearer"},
                             {"expires_in", 3600},
                             {"id_token", idToken(nonce)}});
        }
        sendJson(res, 400, {{"error", "unsupported_grant_type"}});
    }
};

// Sets up the certificate files, then the routes, then the port. The routes are registered while
// `issuer` is still empty; that works because they read it when a request arrives, and it is
// filled in before the server thread starts.
TestOidcProvider::TestOidcProvider(std::string clientId) : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    m.self = this;
    m.clientId = std::move(clientId);
    m.dir = makeTempDir();
    const TestCertificates certs = TestCertificates::make({"127.0.0.1", "localhost"});
    m.caFile = m.dir / "ca.pem";
    writeFile(m.caFile, certs.caPem);
    writeFile(m.dir / "server.pem", certs.certificatePem);
    writeFile(m.dir / "server.key", certs.privateKeyPem);
    m.server = std::make_unique<httplib::SSLServer>((m.dir / "server.pem").c_str(), (m.dir / "server.key").c_str());
    if (!m.server->is_valid()) throw std::runtime_error("the test provider could not be set up");
    // In seconds. Bounds how long an idle client connection can hold up the server when it stops.
    m.server->set_keep_alive_timeout(1);

    m.server->Get("/.well-known/openid-configuration", [&m](const httplib::Request&, httplib::Response& res) {
        m.holdIfSilent();
        {
            std::lock_guard lock(m.mutex);
            ++m.discoveries;
        }
        Impl::sendJson(res, 200,
                       {{"issuer", m.issuer},
                        {"authorization_endpoint", m.issuer + "/auth"},
                        {"token_endpoint", m.issuer + "/token"},
                        {"device_authorization_endpoint", m.issuer + "/device"},
                        {"jwks_uri", m.issuer + "/jwks"},
                        {"response_types_supported", {"code"}},
                        {"id_token_signing_alg_values_supported", {"RS256"}},
                        {"code_challenge_methods_supported", {"S256"}}});
    });
    // Publishes `key` alone; leaving out otherKey is what makes the BadSignature tokens fail.
    m.server->Get("/jwks", [&m](const httplib::Request&, httplib::Response& res) {
        m.holdIfSilent();
        Impl::sendJson(
            res, 200,
            {{"keys", {{{"kty", "RSA"}, {"kid", "test-key"}, {"use", "sig"}, {"alg", "RS256"}, {"n", m.key.n}, {"e", m.key.e}}}}});
    });
    m.server->Get("/auth", [&m](const httplib::Request& req, httplib::Response& res) {
        m.holdIfSilent();
        auto p = Impl::params(req);
        const std::string code = "code-" + randomText();
        {
            // The code is stored before the redirect goes out, so it is known by the time the
            // client redeems it.
            std::lock_guard lock(m.mutex);
            m.authorizations.push_back({p});
            m.codes[code] = p;
        }
        // The answer is joined on with "?", so a redirect_uri must not have a query of its own.
        // `state` arrived decoded and is encoded again, so that characters such as "&" survive the
        // trip back.
        const std::string base = p["redirect_uri"];
        const std::string query = m.self->userApproves ? "code=" + code : "error=access_denied";
        res.status = 302;
        res.set_header("Location", base + "?" + query + "&state=" + httplib::detail::encode_query_param(p["state"]));
    });
    m.server->Post("/device", [&m](const httplib::Request& req, httplib::Response& res) {
        m.holdIfSilent();
        auto p = Impl::params(req);
        if (p["client_id"] != m.clientId) return Impl::sendJson(res, 401, {{"error", "invalid_client"}});
        const std::string deviceCode = "device-" + randomText();
        {
            std::lock_guard lock(m.mutex);
            // A missing nonce is stored as an empty string, and idToken() then leaves the claim
            // out.
            m.deviceNonces[deviceCode] = p["nonce"];
        }
        Impl::sendJson(res, 200,
                       {{"device_code", deviceCode},
                        {"user_code", "WDJB-MJHT"},
                        {"verification_uri", m.issuer + "/activate"},
                        {"verification_uri_complete", m.issuer + "/activate?user_code=WDJB-MJHT"},
                        {"expires_in", m.self->deviceExpiresIn},
                        {"interval", m.self->deviceInterval}});
    });
    m.server->Post("/token", [&m](const httplib::Request& req, httplib::Response& res) { m.token(req, res); });

    const int port = m.server->bind_to_any_port("127.0.0.1");
    if (port <= 0) throw std::runtime_error("the test provider could not bind to 127.0.0.1");
    // The port is known only after binding, and the handlers read `issuer` without a lock, so it
    // has to be set before the thread below starts.
    m.issuer = "https://127.0.0.1:" + std::to_string(port);
    m.thread = std::thread([&m] { m.server->listen_after_bind(); });
    while (!m.server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Browsers are joined first, while the server can still answer them. Then `stopped` wakes the held
// handlers; without that, joining the server thread would wait for them forever.
TestOidcProvider::~TestOidcProvider() {
    Impl& m = *impl_;
    joinBrowsers();
    {
        std::lock_guard lock(m.mutex);
        m.stopped = true;
    }
    m.stopping.notify_all();
    // Ends the accept loop, so that the server thread can be joined.
    m.server->stop();
    if (m.thread.joinable()) m.thread.join();
    std::error_code ignored;
    std::filesystem::remove_all(m.dir, ignored);
}

const std::string& TestOidcProvider::issuer() const { return impl_->issuer; }
const std::filesystem::path& TestOidcProvider::caBundle() const { return impl_->caFile; }

std::vector<TestOidcProvider::AuthorizationRequest> TestOidcProvider::authorizationRequests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->authorizations;
}
std::vector<std::map<std::string, std::string>> TestOidcProvider::tokenRequests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->tokens;
}
std::vector<std::chrono::steady_clock::time_point> TestOidcProvider::devicePollTimes() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->polls;
}
int TestOidcProvider::discoveryCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->discoveries;
}

bool TestOidcProvider::openInBrowser(const std::string& url) {
    Impl& m = *impl_;
    std::lock_guard lock(m.mutex);
    m.browsers.emplace_back([&m, url] {
        // https://127.0.0.1:port/auth?...
        const std::string rest = url.substr(m.issuer.size());
        httplib::SSLClient provider("127.0.0.1", std::stoi(m.issuer.substr(m.issuer.rfind(':') + 1)));
        provider.set_ca_cert_path(m.caFile.c_str());
        provider.enable_server_certificate_verification(true);
        // The redirect is handled by hand below, since its target has to be taken apart and called
        // with a plain HTTP client.
        provider.set_follow_location(false);
        auto answer = provider.Get(rest);
        // Without a redirect there is no callback to call, so the app simply hears nothing.
        if (!answer || answer->status != 302) return;
        const std::string location = answer->get_header_value("Location");
        // http://127.0.0.1:<port>/callback?...
        const auto hostStart = location.find("//") + 2;
        const auto pathStart = location.find('/', hostStart);
        const std::string hostPort = location.substr(hostStart, pathStart - hostStart);
        httplib::Client app("127.0.0.1", std::stoi(hostPort.substr(hostPort.find(':') + 1)));
        (void)app.Get(location.substr(pathStart));
    });
    return true;
}

// Takes the threads out under the lock but joins them without it: the /auth handler they wait for
// needs the same mutex, so joining while holding it would deadlock. With no browsers running it
// returns at once.
void TestOidcProvider::joinBrowsers() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(impl_->mutex);
        threads.swap(impl_->browsers);
    }
    for (auto& t : threads) t.join();
}

}  // namespace pagepop::test

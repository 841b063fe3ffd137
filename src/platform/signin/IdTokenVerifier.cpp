/*
 * Turns a signed token into account claims or into one line of text saying why it was refused. The
 * token is decoded twice: first unverified, to learn which key it names, then with that key, which
 * rsaKeyPem rebuilds as PEM from the provider's JSON key set. The payload checks run on the second
 * result, so their order after the signature matters. Nothing is kept between calls, and
 * exceptions from the JSON and token libraries end as a "malformed" text.
 */
#include "platform/signin/IdTokenVerifier.hpp"

#include <memory>

#include <jwt/jwt.hpp>
#include <nlohmann/json.hpp>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>

namespace pagepop::platform {

namespace {

std::string decodedField(const nlohmann::json& key, const char* name) {
    auto it = key.find(name);
    if (it == key.end() || !it->is_string()) return {};
    const std::string text = it->get<std::string>();
    return jwt::base64_uri_decode(text.data(), text.size());
}

// The "aud" claim may be one string or an array; in an array, one equal entry is enough and
// entries of other types are skipped.
bool audienceMatches(const nlohmann::json& aud, const std::string& expected) {
    if (aud.is_string()) return aud.get<std::string>() == expected;
    if (aud.is_array()) {
        for (const auto& a : aud)
            if (a.is_string() && a.get<std::string>() == expected) return true;
    }
    return false;
}

// Absent and non-numeric claims both give nullopt, so verify can tell a missing time from a time
// of 0. A fractional number loses its fraction.
std::optional<std::int64_t> secondsClaim(const nlohmann::json& payload, const char* name) {
    auto it = payload.find(name);
    if (it == payload.end() || !it->is_number()) return std::nullopt;
    return it->get<std::int64_t>();
}

std::string stringClaim(const nlohmann::json& payload, const char* name) {
    auto it = payload.find(name);
    return it != payload.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// Decodes the modulus and exponent from base64url into big numbers, builds an OpenSSL public key
// from them and writes it as PEM, the form the token library takes as its secret. Any failing step
// gives an empty string, which verify treats as "try the next key".
std::string IdTokenVerifier::rsaKeyPem(const nlohmann::json& key) {
    if (!key.is_object() || key.value("kty", "") != "RSA") return {};
    const std::string n = decodedField(key, "n");
    const std::string e = decodedField(key, "e");
    if (n.empty() || e.empty()) return {};

    std::unique_ptr<BIGNUM, decltype(&BN_free)> bn(
        BN_bin2bn(reinterpret_cast<const unsigned char*>(n.data()), static_cast<int>(n.size()), nullptr), BN_free);
    std::unique_ptr<BIGNUM, decltype(&BN_free)> be(
        BN_bin2bn(reinterpret_cast<const unsigned char*>(e.data()), static_cast<int>(e.size()), nullptr), BN_free);
    std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> bld(OSSL_PARAM_BLD_new(), OSSL_PARAM_BLD_free);
    if (!bn || !be || !bld) return {};
    if (!OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, bn.get()) ||
        !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, be.get()))
        return {};
    // The builder holds references to the two numbers until this call, so bn and be must outlive
    // it.
    std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(OSSL_PARAM_BLD_to_param(bld.get()), OSSL_PARAM_free);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr),
                                                                     EVP_PKEY_CTX_free);
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0) return {};
    EVP_PKEY* raw = nullptr;
    if (EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0) return {};
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(raw, EVP_PKEY_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!bio || PEM_write_bio_PUBKEY(bio.get(), pkey.get()) != 1) return {};
    char* data = nullptr;
    // The pointer refers to memory owned by the BIO, so the text is copied before bio is freed on
    // return.
    const long len = BIO_get_mem_data(bio.get(), &data);
    return len > 0 ? std::string(data, static_cast<std::size_t>(len)) : std::string();
}

IdTokenVerifier::Result IdTokenVerifier::verify(const std::string& token, const nlohmann::json& keySet,
                                                const IdTokenExpectations& expect) {
    using namespace jwt::params;
    try {
        // The header names the key; nothing else is read before the signature holds.
        std::error_code ec;
        auto unverified = jwt::decode(token, algorithms({"RS256"}), ec, jwt::params::verify(false));
        if (ec) return std::string("the ID token is malformed");
        const nlohmann::json header = unverified.header().create_json_obj();
        // The algorithm is fixed here rather than taken from the token, so a token cannot choose a
        // weaker one for itself.
        if (header.value("alg", "") != "RS256") return std::string("the ID token is not signed with RS256");
        const std::string kid = header.value("kid", "");

        const nlohmann::json* keys = keySet.is_object() && keySet.contains("keys") ? &keySet["keys"] : nullptr;
        if (!keys || !keys->is_array()) return std::string("the provider's key set has no keys");
        std::string pem;
        // Several keys may share an id. Keys marked for a use other than "sig" are passed over, a
        // key without "use" is accepted, and the search goes on past a key that cannot be turned
        // into PEM.
        for (const auto& key : *keys) {
            if (!key.is_object() || key.value("kid", "") != kid) continue;
            if (key.contains("use") && key.value("use", "") != "sig") continue;
            pem = rsaKeyPem(key);
            if (!pem.empty()) break;
        }
        if (pem.empty()) return std::string("no published key matches the ID token's key id");

        // The error code is shared with the first decode, so it is cleared before the decode that
        // counts.
        ec.clear();
        const auto leewaySeconds = static_cast<std::uint32_t>(expect.leeway.count());
        auto verified = jwt::decode(token, algorithms({"RS256"}), ec, secret(pem), jwt::params::verify(true), leeway(leewaySeconds));
        if (ec) {
            if (ec == jwt::VerificationErrc::TokenExpired) return std::string("the ID token has expired");
            if (ec == jwt::VerificationErrc::ImmatureSignature)
                return std::string("the ID token is not valid yet");
            return std::string("the ID token's signature does not verify");
        }
        const nlohmann::json payload = verified.payload().create_json_obj();

        if (stringClaim(payload, "iss") != expect.issuer) return std::string("the ID token comes from another issuer");
        if (!payload.contains("aud") || !audienceMatches(payload["aud"], expect.audience))
            return std::string("the ID token is for another audience");

        const auto now = std::chrono::duration_cast<std::chrono::seconds>(expect.now.time_since_epoch()).count();
        const auto exp = secondsClaim(payload, "exp");
        if (!exp) return std::string("the ID token has no expiry");
        // With a leeway of 60 and "exp" 1000, the token passes at 1059 and fails at 1060. For
        // "iat" 1000 the check below passes from 940 on and fails at 939.
        if (*exp + expect.leeway.count() <= now) return std::string("the ID token has expired");
        const auto iat = secondsClaim(payload, "iat");
        if (!iat) return std::string("the ID token has no time of issue");
        if (*iat > now + expect.leeway.count()) return std::string("the ID token is issued in the future");

        // When the claim is present it is compared whatever nonceRequired says; when it is absent,
        // nonceRequired alone decides. A nonce that is not a string reads as empty text.
        const bool hasNonce = payload.contains("nonce");
        if (hasNonce ? stringClaim(payload, "nonce") != expect.nonce : expect.nonceRequired)
            return std::string("the ID token's nonce does not match the request");

        IdTokenClaims claims;
        claims.subject = stringClaim(payload, "sub");
        claims.email = stringClaim(payload, "email");
        claims.name = stringClaim(payload, "name");
        // The subject identifies the account, so it is required; e-mail and name may stay empty
        // and are left to the caller to judge.
        if (claims.subject.empty()) return std::string("the ID token names no subject");
        return claims;
    } catch (const std::exception&) {
        return std::string("the ID token is malformed");
    }
}

}  // namespace pagepop::platform

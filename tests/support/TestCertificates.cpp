/*
 * Makes a throwaway certificate authority and a server certificate signed by it, in memory, with
 * OpenSSL. make() takes both through the same steps: key, subject and dates, issuer name,
 * extensions, signature; then it writes them as PEM. The order matters, because the signature
 * covers what was set before it and some extensions are derived from a key or from the CA. Smart
 * pointers hold the OpenSSL objects, so those made so far are freed when check() throws.
 */
#include "support/TestCertificates.hpp"

#include <arpa/inet.h>

#include <memory>
#include <stdexcept>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace pagepop::test {

namespace {

struct Free {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(X509_EXTENSION* p) const { X509_EXTENSION_free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Free>;
using Cert = std::unique_ptr<X509, Free>;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("making a test certificate failed at ") + what);
}

Key newKey() {
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");
    return key;
}

// "hash" is computed from the public key of `cert`, and "keyid:always" copies the key identifier
// of `issuer`. So the public key, and the CA's own identifier, must be in place before this is
// called for them.
void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, Free> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
    check(ext != nullptr, "extension");
    // X509_add_ext() stores a copy, so `ext` remains ours to free; -1 appends it at the end.
    check(X509_add_ext(cert, ext.get(), -1) == 1, "adding an extension");
}

Cert newCertificate(EVP_PKEY* key, const std::string& commonName, long serial) {
    Cert cert(X509_new());
    check(cert != nullptr, "certificate");
    // Version numbers count from 0, so 2 means X.509 v3, which extensions need.
    check(X509_set_version(cert.get(), 2) == 1, "version");
    check(ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial) == 1, "serial");
    // Both offsets are seconds from now: -3600 and 172800, a span of 49 hours.
    check(X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) != nullptr, "not before");
    check(X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2L * 24 * 3600) != nullptr, "not after");
    check(X509_set_pubkey(cert.get(), key) == 1, "public key");
    X509_NAME* name = X509_get_subject_name(cert.get());
    // OpenSSL limits a common name to 64 characters, so a longer first name makes this step fail.
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0) == 1,
          "subject");
    return cert;
}

// inet_pton() wants all four decimal parts, so "127.1" or an IPv6 address counts as a DNS name.
bool isIpv4(const std::string& name) {
    in_addr addr{};
    return inet_pton(AF_INET, name.c_str(), &addr) == 1;
}

template <class Write>
std::string pem(Write write) {
    std::unique_ptr<BIO, Free> bio(BIO_new(BIO_s_mem()));
    check(bio != nullptr, "memory buffer");
    check(write(bio.get()) == 1, "PEM output");
    // `data` will point into the buffer the BIO owns, so the text is copied before `bio` is freed.
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(n));
}

}  // namespace

TestCertificates TestCertificates::make(const std::vector<std::string>& names) {
    check(!names.empty(), "names (none given)");

    Key caKey = newKey();
    Cert ca = newCertificate(caKey.get(), "PagePop Test CA", 1);
    check(X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get())) == 1, "CA issuer");
    addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    // X509_sign() returns the length of the signature rather than 1, hence the comparison with 0.
    check(X509_sign(ca.get(), caKey.get(), EVP_sha256()) > 0, "CA signature");

    Key key = newKey();
    // Serial 2 differs from the CA's own 1, as serials must be unique per issuer.
    Cert cert = newCertificate(key.get(), names.front(), 2);
    check(X509_set_issuer_name(cert.get(), X509_get_subject_name(ca.get())) == 1, "issuer");
    std::string altNames;
    for (const std::string& n : names) {
        if (!altNames.empty()) altNames += ",";
        altNames += (isIpv4(n) ? "IP:" : "DNS:") + n;
    }
    addExtension(cert.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyAgreement");
    addExtension(cert.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    addExtension(cert.get(), ca.get(), NID_subject_alt_name, altNames);
    addExtension(cert.get(), ca.get(), NID_subject_key_identifier, "hash");
    addExtension(cert.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
    check(X509_sign(cert.get(), caKey.get(), EVP_sha256()) > 0, "signature");

    TestCertificates out;
    out.caPem = pem([&](BIO* b) { return PEM_write_bio_X509(b, ca.get()); });
    out.certificatePem = pem([&](BIO* b) { return PEM_write_bio_X509(b, cert.get()); });
    out.privateKeyPem =
        pem([&](BIO* b) { return PEM_write_bio_PrivateKey(b, key.get(), nullptr, nullptr, 0, nullptr, nullptr); });
    return out;
}

}  // namespace pagepop::test

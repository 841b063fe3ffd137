#include "platform/crypto/OpenSslCrypto.hpp"

#include <algorithm>
#include <climits>
#include <memory>
#include <string>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include "platform/crypto/CryptoError.hpp"

namespace pagepop::platform {

namespace {

// EVP takes int lengths; feed larger buffers in pieces.
constexpr std::size_t kMaxPiece = std::size_t{1} << 30;

struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// The library's reason for the last failure, on one line; it never carries key or data bytes.
[[noreturn]] void fail(const char* call) {
    std::string message = std::string("OpenSSL ") + call + " failed";
    if (unsigned long code = ERR_get_error(); code != 0) {
        char reason[256];
        ERR_error_string_n(code, reason, sizeof reason);
        message += ": ";
        message += reason;
    }
    ERR_clear_error();
    throw CryptoError(CryptoError::Kind::Failure, message);
}

CipherCtx newCipherCtx() {
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) fail("EVP_CIPHER_CTX_new");
    return ctx;
}

int pieceLength(std::size_t remaining) { return static_cast<int>(std::min(remaining, kMaxPiece)); }

}  // namespace

OpenSslCrypto::OpenSslCrypto()
    : sha1_(EVP_MD_fetch(nullptr, "SHA1", nullptr)), aes_(EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr)) {
    if (sha1_ == nullptr || aes_ == nullptr) {
        EVP_MD_free(sha1_);
        EVP_CIPHER_free(aes_);
        fail(sha1_ == nullptr ? "EVP_MD_fetch(SHA1)" : "EVP_CIPHER_fetch(AES-256-CBC)");
    }
}

OpenSslCrypto::~OpenSslCrypto() {
    EVP_MD_free(sha1_);
    EVP_CIPHER_free(aes_);
}

Crypto::Digest OpenSslCrypto::sha1(std::initializer_list<std::span<const std::uint8_t>> parts) const {
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx) fail("EVP_MD_CTX_new");
    if (EVP_DigestInit_ex2(ctx.get(), sha1_, nullptr) != 1) fail("EVP_DigestInit_ex2");
    for (auto part : parts) {
        if (!part.empty() && EVP_DigestUpdate(ctx.get(), part.data(), part.size()) != 1) fail("EVP_DigestUpdate");
    }
    Digest digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &length) != 1 || length != digest.size()) {
        fail("EVP_DigestFinal_ex");
    }
    return digest;
}

std::vector<std::uint8_t> OpenSslCrypto::encryptAes256Cbc(std::span<const std::uint8_t> plaintext, const Key& key,
                                                          const Vector& vector) const {
    std::vector<std::uint8_t> out(plaintext.size() / kBlockSize * kBlockSize + kBlockSize);
    CipherCtx ctx = newCipherCtx();
    if (EVP_EncryptInit_ex2(ctx.get(), aes_, key.data(), vector.data(), nullptr) != 1) fail("EVP_EncryptInit_ex2");
    std::size_t written = 0;
    for (std::size_t done = 0; done < plaintext.size();) {
        int in = pieceLength(plaintext.size() - done);
        int produced = 0;
        if (EVP_EncryptUpdate(ctx.get(), out.data() + written, &produced, plaintext.data() + done, in) != 1) {
            fail("EVP_EncryptUpdate");
        }
        done += static_cast<std::size_t>(in);
        written += static_cast<std::size_t>(produced);
    }
    int produced = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), out.data() + written, &produced) != 1) fail("EVP_EncryptFinal_ex");
    written += static_cast<std::size_t>(produced);
    if (written != out.size()) {
        throw CryptoError(CryptoError::Kind::Failure, "AES-256-CBC produced an unexpected ciphertext length");
    }
    return out;
}

std::vector<std::uint8_t> OpenSslCrypto::decryptAes256Cbc(std::span<const std::uint8_t> ciphertext, const Key& key,
                                                          const Vector& vector) const {
    if (ciphertext.empty() || ciphertext.size() % kBlockSize != 0) {
        throw CryptoError(CryptoError::Kind::InvalidLength,
                          "invalid length: " + std::to_string(ciphertext.size()) +
                              " bytes is not a whole number of 16-byte blocks");
    }
    // Padding is checked here rather than by EVP, so the output needs no room beyond the input.
    std::vector<std::uint8_t> out(ciphertext.size());
    CipherCtx ctx = newCipherCtx();
    if (EVP_DecryptInit_ex2(ctx.get(), aes_, key.data(), vector.data(), nullptr) != 1) fail("EVP_DecryptInit_ex2");
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    std::size_t written = 0;
    for (std::size_t done = 0; done < ciphertext.size();) {
        int in = pieceLength(ciphertext.size() - done);
        int produced = 0;
        if (EVP_DecryptUpdate(ctx.get(), out.data() + written, &produced, ciphertext.data() + done, in) != 1) {
            fail("EVP_DecryptUpdate");
        }
        done += static_cast<std::size_t>(in);
        written += static_cast<std::size_t>(produced);
    }
    const std::size_t pad = out.back();
    bool valid = written == out.size() && pad >= 1 && pad <= kBlockSize;
    for (std::size_t i = 0; valid && i < pad; ++i) valid = out[out.size() - 1 - i] == pad;
    if (!valid) {
        OPENSSL_cleanse(out.data(), out.size());
        throw CryptoError(CryptoError::Kind::InvalidPadding, "invalid padding: wrong key or vector, or damaged data");
    }
    out.resize(out.size() - pad);
    return out;
}

void OpenSslCrypto::wipe(std::span<std::uint8_t> secret) const { OPENSSL_cleanse(secret.data(), secret.size()); }

}  // namespace pagepop::platform

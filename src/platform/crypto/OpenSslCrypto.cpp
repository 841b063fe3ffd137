#include "platform/crypto/OpenSslCrypto.hpp"

#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <stdexcept>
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

// EVP decrypts in place only when output and input start at the same byte.
bool partlyOverlap(std::span<const std::uint8_t> in, std::span<const std::uint8_t> out) {
    if (in.data() == out.data()) return false;
    const std::less<const std::uint8_t*> before;
    return before(out.data(), in.data() + in.size()) && before(in.data(), out.data() + out.size());
}

// Setting a key up expands it (0.1 µs of the 7 µs a 60 KB colouring takes), so each thread
// keeps a context keyed with the last key it decrypted under, and files under that key only
// reset the vector. Freeing the context at thread end wipes the expanded key.
class DecryptionContext {
public:
    DecryptionContext() = default;
    DecryptionContext(const DecryptionContext&) = delete;
    DecryptionContext& operator=(const DecryptionContext&) = delete;
    ~DecryptionContext() { OPENSSL_cleanse(key_.data(), key_.size()); }

    // Ready to decrypt from the first block, padding off.
    EVP_CIPHER_CTX* start(EVP_CIPHER* aes, const Crypto::Key& key, const Crypto::Vector& vector) {
        if (!ctx_) ctx_ = newCipherCtx();
        const bool keyed = cipher_ == aes && CRYPTO_memcmp(key_.data(), key.data(), key.size()) == 0;
        cipher_ = nullptr;  // until the set-up below has succeeded
        if (EVP_DecryptInit_ex2(ctx_.get(), keyed ? nullptr : aes, keyed ? nullptr : key.data(), vector.data(),
                                nullptr) != 1) {
            fail("EVP_DecryptInit_ex2");
        }
        EVP_CIPHER_CTX_set_padding(ctx_.get(), 0);
        key_ = key;
        cipher_ = aes;
        return ctx_.get();
    }

    // After a failure midway the context's state is unknown; the next call sets it up afresh.
    void forget() { cipher_ = nullptr; }

private:
    CipherCtx ctx_;
    const EVP_CIPHER* cipher_ = nullptr;  // what ctx_ is keyed for, with key_
    Crypto::Key key_{};
};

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

std::size_t OpenSslCrypto::decryptAes256Cbc(std::span<const std::uint8_t> ciphertext, const Key& key,
                                            const Vector& vector, std::span<std::uint8_t> out) const {
    if (ciphertext.empty() || ciphertext.size() % kBlockSize != 0) {
        throw CryptoError(CryptoError::Kind::InvalidLength,
                          "invalid length: " + std::to_string(ciphertext.size()) +
                              " bytes is not a whole number of 16-byte blocks");
    }
    if (out.size() < ciphertext.size()) {
        throw std::invalid_argument("decryption buffer of " + std::to_string(out.size()) + " bytes for " +
                                    std::to_string(ciphertext.size()) + " bytes of ciphertext");
    }
    if (partlyOverlap(ciphertext, out)) {
        throw std::invalid_argument("decryption buffer overlaps the ciphertext without starting at it");
    }
    // Padding is checked here rather than by EVP, so the output needs no room beyond the input.
    const std::span<std::uint8_t> plain = out.first(ciphertext.size());
    thread_local DecryptionContext context;
    EVP_CIPHER_CTX* ctx = context.start(aes_, key, vector);
    std::size_t written = 0;
    for (std::size_t done = 0; done < ciphertext.size();) {
        int in = pieceLength(ciphertext.size() - done);
        int produced = 0;
        if (EVP_DecryptUpdate(ctx, plain.data() + written, &produced, ciphertext.data() + done, in) != 1) {
            context.forget();
            fail("EVP_DecryptUpdate");
        }
        done += static_cast<std::size_t>(in);
        written += static_cast<std::size_t>(produced);
    }
    const std::size_t pad = plain.back();
    bool valid = written == plain.size() && pad >= 1 && pad <= kBlockSize;
    for (std::size_t i = 0; valid && i < pad; ++i) valid = plain[plain.size() - 1 - i] == pad;
    if (!valid) {
        OPENSSL_cleanse(plain.data(), plain.size());
        throw CryptoError(CryptoError::Kind::InvalidPadding, "invalid padding: wrong key or vector, or damaged data");
    }
    return plain.size() - pad;
}

void OpenSslCrypto::wipe(std::span<std::uint8_t> secret) const { OPENSSL_cleanse(secret.data(), secret.size()); }

}  // namespace pagepop::platform

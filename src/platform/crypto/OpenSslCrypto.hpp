#pragma once
#include "platform/crypto/Crypto.hpp"

struct evp_md_st;
struct evp_cipher_st;

namespace pagepop::platform {

// Crypto on OpenSSL 3 EVP. The digest and cipher are fetched once and shared by all calls
// (passing EVP_aes_256_cbc() instead makes every cipher set-up fetch it again: 0.17 µs a call).
// Decryption keeps one context per thread, keyed with the last key that thread used.
class OpenSslCrypto final : public Crypto {
public:
    OpenSslCrypto();  // throws CryptoError (Failure) when the provider lacks SHA-1 or AES-256-CBC
    ~OpenSslCrypto() override;
    OpenSslCrypto(const OpenSslCrypto&) = delete;
    OpenSslCrypto& operator=(const OpenSslCrypto&) = delete;

    [[nodiscard]] Digest sha1(std::initializer_list<std::span<const std::uint8_t>> parts) const override;
    [[nodiscard]] std::vector<std::uint8_t> encryptAes256Cbc(std::span<const std::uint8_t> plaintext, const Key& key,
                                                             const Vector& vector) const override;
    [[nodiscard]] std::size_t decryptAes256Cbc(std::span<const std::uint8_t> ciphertext, const Key& key,
                                               const Vector& vector, std::span<std::uint8_t> out) const override;
    void wipe(std::span<std::uint8_t> secret) const override;

private:
    evp_md_st* sha1_;
    evp_cipher_st* aes_;
};

}  // namespace pagepop::platform

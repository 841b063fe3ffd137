#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace pagepop::platform {

// The primitives saved colourings rest on: SHA-1, and AES-256 in CBC mode with PKCS #7
// padding. Implementations are stateless to callers and safe to use from any thread.
class Crypto {
public:
    static constexpr std::size_t kDigestSize = 20;
    static constexpr std::size_t kKeySize = 32;
    static constexpr std::size_t kBlockSize = 16;
    using Digest = std::array<std::uint8_t, kDigestSize>;
    using Key = std::array<std::uint8_t, kKeySize>;
    using Vector = std::array<std::uint8_t, kBlockSize>;

    virtual ~Crypto() = default;

    // SHA-1 of the parts concatenated, so callers need not copy secrets into one buffer.
    [[nodiscard]] virtual Digest sha1(std::initializer_list<std::span<const std::uint8_t>> parts) const = 0;

    // Always pads (1 to 16 bytes), so n bytes become 16 * (n / 16 + 1).
    [[nodiscard]] virtual std::vector<std::uint8_t> encryptAes256Cbc(std::span<const std::uint8_t> plaintext,
                                                                     const Key& key, const Vector& vector) const = 0;

    // Decrypts into the first ciphertext.size() bytes of `out` and returns the plaintext length;
    // the padding stays after the plaintext, and bytes of `out` past the ciphertext's length are
    // left alone. The caller owns the buffer, so it can be reused or left unzeroed. `out` may
    // start at the ciphertext's first byte (in place) but must not overlap it otherwise.
    // Throws CryptoError: InvalidLength unless the input is one or more whole blocks,
    // InvalidPadding when the last block does not end in valid padding (`out` is then wiped);
    // std::invalid_argument, writing nothing, when `out` is too small or overlaps the input.
    [[nodiscard]] virtual std::size_t decryptAes256Cbc(std::span<const std::uint8_t> ciphertext, const Key& key,
                                                       const Vector& vector, std::span<std::uint8_t> out) const = 0;

    // Overwrites key material in a way the compiler may not drop.
    virtual void wipe(std::span<std::uint8_t> secret) const = 0;

    // The implementation the app runs on (OpenSSL).
    [[nodiscard]] static const Crypto& standard();
};

}  // namespace pagepop::platform

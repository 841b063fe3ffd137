#pragma once
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/core/ByteBuffer.hpp"

namespace pagepop::app {

// Encrypts saved colourings: AES-256-CBC with PKCS #7 padding under the key and vector that
// ColouringKey derives from the pass phrase and salt. The file is the bare ciphertext, no header.
// Stateless; callable from any thread. Errors are not caught here; they reach the caller.
class ZendaroHelper {
public:
    ZendaroHelper() = delete;

    // 16 * (n / 16 + 1) bytes for n input bytes; the same input always gives the same output.
    [[nodiscard]] static std::vector<std::uint8_t> EncryptBytes(std::span<const std::uint8_t> inputBytes,
                                                                std::string_view passPhrase,
                                                                std::string_view saltValue);

    // A buffer as long as `encryptedBytes`: the plaintext first, then 1 to 16 zero bytes. The
    // buffer is not zeroed before the cipher fills it (engine::ByteBuffer); only the tail is.
    // Throws platform::CryptoError: InvalidPadding (wrong pass phrase or salt, or a damaged file),
    // InvalidLength (not one or more whole 16-byte blocks).
    [[nodiscard]] static engine::ByteBuffer DecryptBytes(std::span<const std::uint8_t> encryptedBytes,
                                                         std::string_view passPhrase, std::string_view saltValue);

    // As DecryptBytes, but exactly the plaintext, without the zero tail.
    [[nodiscard]] static engine::ByteBuffer DecryptPlaintext(std::span<const std::uint8_t> encryptedBytes,
                                                             std::string_view passPhrase, std::string_view saltValue);
};

}  // namespace pagepop::app

#include "app/colouring/ZendaroHelper.hpp"

#include "app/colouring/ColoringKey.hpp"
#include "platform/crypto/Crypto.hpp"
#include "platform/crypto/CryptoError.hpp"

namespace pagepop::app {

std::vector<std::uint8_t> ZendaroHelper::EncryptBytes(std::span<const std::uint8_t> inputBytes,
                                                      std::string_view passPhrase, std::string_view saltValue) {
    const auto& crypto = platform::Crypto::standard();
    ColoringKey k(passPhrase, saltValue, crypto);
    return crypto.encryptAes256Cbc(inputBytes, k.key(), k.vector());
}

std::vector<std::uint8_t> ZendaroHelper::DecryptPlaintext(std::span<const std::uint8_t> encryptedBytes,
                                                          std::string_view passPhrase, std::string_view saltValue) {
    const auto& crypto = platform::Crypto::standard();
    ColoringKey k(passPhrase, saltValue, crypto);
    try {
        return crypto.decryptAes256Cbc(encryptedBytes, k.key(), k.vector());
    } catch (const platform::CryptoError& e) {
        if (e.kind() != platform::CryptoError::Kind::InvalidPadding) throw;
        // Say it in the terms of whoever holds the file.
        throw platform::CryptoError(e.kind(), "invalid padding: wrong pass phrase or salt, or damaged file");
    }
}

std::vector<std::uint8_t> ZendaroHelper::DecryptBytes(std::span<const std::uint8_t> encryptedBytes,
                                                      std::string_view passPhrase, std::string_view saltValue) {
    std::vector<std::uint8_t> result = DecryptPlaintext(encryptedBytes, passPhrase, saltValue);
    result.resize(encryptedBytes.size(), 0);
    return result;
}

}  // namespace pagepop::app

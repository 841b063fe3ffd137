#include "app/colouring/ZendaroHelper.hpp"

#include "app/colouring/ColouringKey.hpp"

#include <memory>
#include <string>
#include "platform/crypto/Crypto.hpp"
#include "platform/crypto/CryptoError.hpp"

namespace pagepop::app {
namespace {

// Deriving the key takes four digests, as long as decrypting a tenth of a colouring. A run
// uses one pass phrase and salt, so the last pair's key is kept per thread; the copies of
// the pair are wiped when they are replaced and when the thread ends.
class KeyCache {
public:
    ~KeyCache() { forget(); }

    const ColouringKey& keyFor(std::string_view passPhrase, std::string_view saltValue) {
        if (key_ && passPhrase == pass_ && saltValue == salt_) return *key_;
        auto fresh = std::make_unique<ColouringKey>(passPhrase, saltValue);  // may throw; the cache stays as it was
        forget();
        key_ = std::move(fresh);
        pass_.assign(passPhrase);
        salt_.assign(saltValue);
        return *key_;
    }

private:
    void forget() {
        const auto& crypto = platform::Crypto::standard();
        for (std::string* s : {&pass_, &salt_})
            crypto.wipe({reinterpret_cast<std::uint8_t*>(s->data()), s->size()});
        pass_.clear();
        salt_.clear();
        key_.reset();
    }

    std::string pass_, salt_;
    std::unique_ptr<ColouringKey> key_;
};

const ColouringKey& keyFor(std::string_view passPhrase, std::string_view saltValue) {
    thread_local KeyCache cache;
    return cache.keyFor(passPhrase, saltValue);
}

}  // namespace

std::vector<std::uint8_t> ZendaroHelper::EncryptBytes(std::span<const std::uint8_t> inputBytes,
                                                      std::string_view passPhrase, std::string_view saltValue) {
    const auto& crypto = platform::Crypto::standard();
    const ColouringKey& k = keyFor(passPhrase, saltValue);
    return crypto.encryptAes256Cbc(inputBytes, k.key(), k.vector());
}

std::vector<std::uint8_t> ZendaroHelper::DecryptPlaintext(std::span<const std::uint8_t> encryptedBytes,
                                                          std::string_view passPhrase, std::string_view saltValue) {
    const auto& crypto = platform::Crypto::standard();
    const ColouringKey& k = keyFor(passPhrase, saltValue);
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

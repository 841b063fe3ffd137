#include "app/colouring/ZendaroHelper.hpp"

#include "app/colouring/ColouringKey.hpp"

#include <algorithm>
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

// The plaintext's length; `out` holds the plaintext, then its padding.
std::size_t decryptInto(std::span<const std::uint8_t> encryptedBytes, std::string_view passPhrase,
                        std::string_view saltValue, engine::ByteBuffer& out) {
    const auto& crypto = platform::Crypto::standard();
    const ColouringKey& k = keyFor(passPhrase, saltValue);
    out.resize(encryptedBytes.size());
    try {
        return crypto.decryptAes256Cbc(encryptedBytes, k.key(), k.vector(), out);
    } catch (const platform::CryptoError& e) {
        if (e.kind() != platform::CryptoError::Kind::InvalidPadding) throw;
        // Say it in the terms of whoever holds the file.
        throw platform::CryptoError(e.kind(), "invalid padding: wrong pass phrase or salt, or damaged file");
    }
}

}  // namespace

std::vector<std::uint8_t> ZendaroHelper::EncryptBytes(std::span<const std::uint8_t> inputBytes,
                                                      std::string_view passPhrase, std::string_view saltValue) {
    const auto& crypto = platform::Crypto::standard();
    const ColouringKey& k = keyFor(passPhrase, saltValue);
    return crypto.encryptAes256Cbc(inputBytes, k.key(), k.vector());
}

engine::ByteBuffer ZendaroHelper::DecryptPlaintext(std::span<const std::uint8_t> encryptedBytes,
                                                   std::string_view passPhrase, std::string_view saltValue) {
    engine::ByteBuffer result;
    result.resize(decryptInto(encryptedBytes, passPhrase, saltValue, result));
    return result;
}

engine::ByteBuffer ZendaroHelper::DecryptBytes(std::span<const std::uint8_t> encryptedBytes,
                                               std::string_view passPhrase, std::string_view saltValue) {
    engine::ByteBuffer result;
    const std::size_t plain = decryptInto(encryptedBytes, passPhrase, saltValue, result);
    std::fill(result.begin() + static_cast<std::ptrdiff_t>(plain), result.end(), std::uint8_t{0});
    return result;
}

}  // namespace pagepop::app

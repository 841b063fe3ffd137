#pragma once
#include <string_view>

#include "platform/crypto/Crypto.hpp"

namespace pagepop::app {

// The AES-256 key and CBC vector of saved colourings, derived from a pass phrase and a salt.
// Files already saved on devices depend on every byte, so this must never change:
//   B  = SHA-1(pass phrase ‖ salt)
//   H0 = SHA-1(B),  H1 = SHA-1("1" ‖ B),  H2 = SHA-1("2" ‖ B)
//   key    = H0[0..20) ‖ H1[0..12)
//   vector = H0[8..16) ‖ H2[0..8)
// The vector repeats key bytes 8..15 on purpose; it does not go on where the key stopped.
class ColouringKey {
public:
    // The pass phrase is taken as its UTF-8 bytes. The salt must be 7-bit ASCII (one byte per
    // character): std::invalid_argument otherwise, without echoing it.
    ColouringKey(std::string_view passPhrase, std::string_view saltValue,
                const platform::Crypto& crypto = platform::Crypto::standard());
    ~ColouringKey();  // wipes the key and vector
    ColouringKey(const ColouringKey&) = delete;
    ColouringKey& operator=(const ColouringKey&) = delete;

    [[nodiscard]] const platform::Crypto::Key& key() const { return key_; }
    [[nodiscard]] const platform::Crypto::Vector& vector() const { return vector_; }

private:
    const platform::Crypto& crypto_;
    platform::Crypto::Key key_{};
    platform::Crypto::Vector vector_{};
};

}  // namespace pagepop::app

/*
 * Derives the key and vector from chained SHA-1 digests entirely in the constructor, so an object
 * that exists is complete. The destructor wipes both through the crypto object, which is held by
 * reference and must outlive this one.
 */
#include "app/colouring/ColouringKey.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <stdexcept>

namespace pagepop::app {

namespace {

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

ColouringKey::ColouringKey(std::string_view passPhrase, std::string_view saltValue, const platform::Crypto& crypto)
    : crypto_(crypto) {
    if (std::any_of(saltValue.begin(), saltValue.end(), [](char c) { return static_cast<unsigned char>(c) > 0x7F; })) {
        throw std::invalid_argument("the colouring salt must be 7-bit ASCII");
    }
    static constexpr std::uint8_t kOne[] = {'1'};
    static constexpr std::uint8_t kTwo[] = {'2'};

    platform::Crypto::Digest base = crypto.sha1({bytesOf(passPhrase), bytesOf(saltValue)});
    platform::Crypto::Digest h0 = crypto.sha1({base});
    platform::Crypto::Digest h1 = crypto.sha1({kOne, base});
    platform::Crypto::Digest h2 = crypto.sha1({kTwo, base});

    // A digest has 20 bytes and the key 32, so h0 fills bytes 0 to 19 and the remaining 12 come
    // from the start of h1.
    auto next = std::copy(h0.begin(), h0.end(), key_.begin());
    std::copy_n(h1.begin(), key_.end() - next, next);
    next = std::copy(h0.begin() + 8, h0.begin() + 16, vector_.begin());
    std::copy_n(h2.begin(), vector_.end() - next, next);

    // The base digest alone is enough to rebuild the key and vector, so no intermediate may linger
    // on the stack.
    for (auto* d : {&base, &h0, &h1, &h2}) crypto.wipe(*d);
}

ColouringKey::~ColouringKey() {
    crypto_.wipe(key_);
    crypto_.wipe(vector_);
}

}  // namespace pagepop::app

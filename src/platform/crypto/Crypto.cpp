/*
 * Hands out one OpenSSL-backed instance, built on first use and shared by callers.
 */
#include "platform/crypto/Crypto.hpp"

#include "platform/crypto/OpenSslCrypto.hpp"

namespace pagepop::platform {

const Crypto& Crypto::standard() {
    static const OpenSslCrypto instance;
    return instance;
}

}  // namespace pagepop::platform

#pragma once
#include <stdexcept>
#include <string>

namespace pagepop::platform {

// A failed cipher operation. Messages name the cause, never keys, vectors or data.
class CryptoError : public std::runtime_error {
public:
    enum class Kind {
        InvalidPadding,  // wrong key or vector, or damaged ciphertext
        InvalidLength,   // ciphertext is not one or more whole 16-byte blocks
        Failure,         // the library itself failed
    };

    CryptoError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}

    [[nodiscard]] Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

}  // namespace pagepop::platform

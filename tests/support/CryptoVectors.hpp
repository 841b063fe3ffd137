#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/crypto/Crypto.hpp"

namespace pagepop::test {

// One known answer of the saved-colouring cipher, computed outside our code (fixtures/crypto).
struct CryptoVectors {
    struct Message {
        std::string name;
        std::vector<std::uint8_t> plain;
        std::vector<std::uint8_t> cipher;
    };
    std::string name;
    std::string passPhrase;
    std::string saltValue;
    platform::Crypto::Key key{};
    platform::Crypto::Vector vector{};
    std::vector<Message> messages;

    // Every vector in `folder`/vectors.json with its files read; throws when anything is missing.
    [[nodiscard]] static std::vector<CryptoVectors> load(const std::filesystem::path& folder);
};

[[nodiscard]] std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& file);
[[nodiscard]] std::vector<std::uint8_t> fromHex(const std::string& hex);

}  // namespace pagepop::test

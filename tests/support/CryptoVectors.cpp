/*
 * Turns a JSON list of cipher test vectors into structs whose fields are ready to compare byte for
 * byte. Keys and initial vectors sit in the JSON as hex and are decoded to fixed-size arrays,
 * while message contents are read from separate files. Failures surface as exceptions, so a caller
 * gets the full list or nothing.
 */
#include "CryptoVectors.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace pagepop::test {

std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open fixture " + file.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each pair of digits becomes one byte, first pair first: "0aff" gives {10, 255}. An empty string
// gives an empty vector.
std::vector<std::uint8_t> fromHex(const std::string& hex) {
    if (hex.size() % 2 != 0) throw std::runtime_error("odd hex length");
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

namespace {
template <std::size_t N>
std::array<std::uint8_t, N> fixedHex(const std::string& hex) {
    auto bytes = fromHex(hex);
    // The size must match exactly before the copy: a longer input would write past the end of the
    // array, a shorter one would leave trailing zeros.
    if (bytes.size() != N) throw std::runtime_error("fixture hex of wrong length: " + hex);
    std::array<std::uint8_t, N> out{};
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return out;
}
}  // namespace

std::vector<CryptoVectors> CryptoVectors::load(const std::filesystem::path& folder) {
    std::ifstream in(folder / "vectors.json");
    if (!in) throw std::runtime_error("cannot open " + (folder / "vectors.json").string());
    auto json = nlohmann::json::parse(in);
    std::vector<CryptoVectors> all;
    for (const auto& v : json.at("vectors")) {
        CryptoVectors cv;
        cv.name = v.at("name").get<std::string>();
        cv.passPhrase = v.at("passPhrase").get<std::string>();
        cv.saltValue = v.at("saltValue").get<std::string>();
        cv.key = fixedHex<platform::Crypto::kKeySize>(v.at("key").get<std::string>());
        cv.vector = fixedHex<platform::Crypto::kBlockSize>(v.at("vector").get<std::string>());
        for (const auto& m : v.at("messages")) {
            // The JSON holds file names relative to the folder, and the plain file's name doubles
            // as the message name.
            auto plain = m.at("plain").get<std::string>();
            cv.messages.push_back(
                {plain, readFileBytes(folder / plain), readFileBytes(folder / m.at("cipher").get<std::string>())});
        }
        all.push_back(std::move(cv));
    }
    // An empty list is refused because a test looping over it would pass without checking
    // anything.
    if (all.empty()) throw std::runtime_error("no vectors in " + folder.string());
    return all;
}

}  // namespace pagepop::test

/*
 * Checks SHA-1, AES-256 in CBC mode and buffer wiping against published values, fixture files and
 * blocks built by hand. Encryption returns a new buffer, while decryption writes into one from the
 * caller and returns the plaintext length; the decrypt helper hides that difference, and
 * decryptFailure builds on it to turn an exception into a kind that can be compared. The two-block
 * fixture supplies a message small enough to reason about byte by byte, for tests of damage,
 * buffer sizes and overlap. The tests share one Crypto object, which is also called from several
 * threads at once.
 */
#include <algorithm>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/crypto/Crypto.hpp"
#include "platform/crypto/CryptoError.hpp"
#include "support/CryptoVectors.hpp"

using pagepop::platform::Crypto;
using pagepop::platform::CryptoError;
using pagepop::test::CryptoVectors;
using pagepop::test::fromHex;
using Bytes = std::vector<std::uint8_t>;

namespace {

const Crypto& crypto() { return Crypto::standard(); }

// The span points into the caller's text and copies nothing, so the text must outlive the call
// that uses it.
std::span<const std::uint8_t> bytesOf(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string hex(std::span<const std::uint8_t> bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        // High half first: 0xda gives 13 and 10, written as "da".
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// The text must decode to at most N bytes, because the copy is not bounded by the array. Shorter
// input leaves zeros at the end.
template <std::size_t N>
std::array<std::uint8_t, N> arrayFromHex(const std::string& h) {
    auto b = fromHex(h);
    std::array<std::uint8_t, N> a{};
    std::copy(b.begin(), b.end(), a.begin());
    return a;
}

// The path is joined from adjacent literals, so PAGEPOP_TEST_DATA has to be defined as a string
// literal. Each call reads the fixtures again.
std::vector<CryptoVectors> fixtures() { return CryptoVectors::load(PAGEPOP_TEST_DATA "/crypto"); }

// Exactly the plaintext.
Bytes decrypt(std::span<const std::uint8_t> cipher, const Crypto::Key& key, const Crypto::Vector& vector) {
    Bytes out(cipher.size());
    // Padding makes the ciphertext longer than its plaintext, so a buffer of the ciphertext's size
    // is enough. The returned length then trims it, for example from 32 bytes to 17.
    out.resize(crypto().decryptAes256Cbc(cipher, key, vector, out));
    return out;
}

// Exceptions other than CryptoError pass through and fail the test. If nothing is thrown, the
// failure is recorded here and a kind is returned just to complete the function.
CryptoError::Kind decryptFailure(std::span<const std::uint8_t> cipher, const Crypto::Key& key,
                                 const Crypto::Vector& vector, std::string* message = nullptr) {
    try {
        (void)decrypt(cipher, key, vector);
    } catch (const CryptoError& e) {
        if (message != nullptr) *message = e.what();
        return e.kind();
    }
    ADD_FAILURE() << "decryption of " << cipher.size() << " bytes did not fail";
    return CryptoError::Kind::Failure;
}

// The fixtures' 17-byte message: two blocks, the last holding 15 bytes of padding.
class Aes256CbcTwoBlocks : public testing::Test {
protected:
    void SetUp() override {
        const auto all = fixtures();
        ASSERT_FALSE(all.empty());
        // The vectors are copied into the fixture before the search, because the iterator must
        // point into a list that is still alive when plain and cipher are taken from it.
        v = all.front();
        auto it = std::find_if(v.messages.begin(), v.messages.end(),
                               [](const auto& m) { return m.plain.size() == 17; });
        ASSERT_NE(it, v.messages.end());
        plain = it->plain;
        cipher = it->cipher;
    }
    CryptoVectors v;
    Bytes plain, cipher;
};

}  // namespace

TEST(Sha1, PublishedDigests) {
    struct Case {
        std::string input;
        const char* digest;
    };
    // The third input is 56 bytes long. With SHA-1's one marker byte and eight length bytes that
    // makes 65, one more than a 64-byte block, so the padding spills into a second block.
    const Case cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hex(crypto().sha1({bytesOf(c.input)})), c.digest) << "input of " << c.input.size() << " bytes";
    }
}

TEST(Sha1, PartsHashAsTheirConcatenation) {
    auto whole = crypto().sha1({bytesOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")});
    // Parts of 16, 0 and 40 bytes make up the same 56 bytes. The empty part in the middle must
    // change nothing, and an empty list of parts must hash like empty input.
    auto parts = crypto().sha1({bytesOf("abcdbcdecdefdefg"), bytesOf(""), bytesOf("efghfghighijhijkijkljklmklmnlmnomnopnopq")});
    EXPECT_EQ(parts, whole);
    EXPECT_EQ(hex(crypto().sha1({})), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

// Published CBC-AES256 example; our output carries one more block, the padding.
TEST(Aes256Cbc, PublishedExampleThenOneBlockOfPadding) {
    auto key = arrayFromHex<32>("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    auto iv = arrayFromHex<16>("000102030405060708090a0b0c0d0e0f");
    Bytes plain = fromHex(
        "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
        "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    Bytes expected = fromHex(
        "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
        "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b");
    Bytes cipher = crypto().encryptAes256Cbc(plain, key, iv);
    // 64 bytes are exactly four blocks, and padding is added even then: 64 + 16 = 80.
    ASSERT_EQ(cipher.size(), 80u);
    EXPECT_EQ(Bytes(cipher.begin(), cipher.begin() + 64), expected);
    EXPECT_EQ(decrypt(cipher, key, iv), plain);
}

// Key and vector straight from the fixtures, so this holds whatever the derivation does.
TEST(Aes256Cbc, MatchesOpensslCommandOutput) {
    for (const auto& v : fixtures()) {
        for (const auto& m : v.messages) {
            SCOPED_TRACE(m.name);
            EXPECT_EQ(crypto().encryptAes256Cbc(m.plain, v.key, v.vector), m.cipher);
            EXPECT_EQ(decrypt(m.cipher, v.key, v.vector), m.plain);
        }
    }
}

TEST(Aes256Cbc, LengthsThatAreNotWholeBlocksAreInvalidLength) {
    Crypto::Key key{};
    Crypto::Vector iv{};
    // Zero is refused too, since even an empty plaintext encrypts to one block of padding. The
    // other lengths lie next to multiples of 16, up to 1023, one short of 64 blocks.
    for (std::size_t n : {0u, 1u, 15u, 17u, 31u, 33u, 1023u}) {
        std::string message;
        EXPECT_EQ(decryptFailure(Bytes(n, 0x41), key, iv, &message), CryptoError::Kind::InvalidLength) << n;
        EXPECT_NE(message.find("invalid length"), std::string::npos) << message;
    }
}

// The block the final cipher block decrypts to decides the padding. Encrypting a block and keeping
// only the first cipher block gives a ciphertext that decrypts to exactly that block.
TEST(Aes256Cbc, PaddingIsCheckedByteForByte) {
    struct Case {
        const char* name;
        Bytes lastBlock;
        int plaintextLength;  // -1: invalid padding
    };
    // Puts the given bytes at the end of a 16-byte block and fills the front with 0xA5. A tail of
    // four leaves twelve filler bytes, which are then the expected plaintext.
    auto block = [](std::initializer_list<std::uint8_t> tail) {
        Bytes b(16 - tail.size(), 0xA5);
        b.insert(b.end(), tail);
        return b;
    };
    // The last byte is the count and must be 1 to 16, with that many equal bytes at the end. In
    // the tail 03 02 03 03 the count is 3, but the third byte from the end is 02, so it is
    // refused. Bytes before the padding may have any value.
    const Case cases[] = {
        {"whole block of padding", Bytes(16, 0x10), 0},
        {"one byte of padding", block({0x01}), 15},
        {"four bytes", block({0x04, 0x04, 0x04, 0x04}), 12},
        {"byte before padding is free", block({0x05, 0x04, 0x04, 0x04, 0x04}), 12},
        {"zero count", block({0x00}), -1},
        {"count beyond a block", block({0x11}), -1},
        {"count 0xff", block({0xff}), -1},
        {"one padding byte disagrees", block({0x03, 0x02, 0x03, 0x03}), -1},
        {"first of a full block disagrees", [] { Bytes b(16, 0x10); b[0] = 0x0f; return b; }(), -1},
    };
    auto key = arrayFromHex<32>("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    auto iv = arrayFromHex<16>("f0e0d0c0b0a090807060504030201000");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A 16-byte input encrypts to 32 bytes. In CBC the first cipher block does not depend on
        // what follows, so it can be cut off and decrypted alone.
        Bytes full = crypto().encryptAes256Cbc(c.lastBlock, key, iv);
        Bytes one(full.begin(), full.begin() + 16);
        if (c.plaintextLength < 0) {
            EXPECT_EQ(decryptFailure(one, key, iv), CryptoError::Kind::InvalidPadding);
        } else {
            EXPECT_EQ(decrypt(one, key, iv),
                      Bytes(c.lastBlock.begin(), c.lastBlock.begin() + c.plaintextLength));
        }
    }
}

TEST_F(Aes256CbcTwoBlocks, WrongKeyOrDamageIsInvalidPadding) {

    Crypto::Key otherKey = v.key;
    otherKey[31] ^= 1;
    Crypto::Vector otherVector = v.vector;
    otherVector[0] ^= 1;
    Bytes penultimateFlipped = cipher;
    // Each decrypted block is XORed with the cipher block before it, so bit 0 of cipher byte 15
    // flips bit 0 of plain byte 31. The count becomes 14 while the bytes before it still say 15.
    penultimateFlipped[15] ^= 1;  // flips the last padding byte, 0x0f -> 0x0e
    Bytes lastFlipped = cipher;
    // Damage inside the last cipher block scrambles the whole block it decrypts to. Such a block
    // could end in valid padding by chance, so these expectations depend on the fixture's bytes
    // and on the bits chosen here.
    lastFlipped[31] ^= 0x80;

    std::string message;
    EXPECT_EQ(decryptFailure(cipher, otherKey, v.vector, &message), CryptoError::Kind::InvalidPadding);
    EXPECT_NE(message.find("invalid padding"), std::string::npos) << message;
    // The key must not appear in the error text, which may end up in a log.
    EXPECT_EQ(message.find(hex(v.key)), std::string::npos);
    EXPECT_EQ(decryptFailure(penultimateFlipped, v.key, v.vector), CryptoError::Kind::InvalidPadding);
    EXPECT_EQ(decryptFailure(lastFlipped, v.key, v.vector), CryptoError::Kind::InvalidPadding);

    // The vector only touches the first block, so a wrong one garbles it but padding survives.
    Bytes garbled = decrypt(cipher, v.key, otherVector);
    ASSERT_EQ(garbled.size(), 17u);
    EXPECT_NE(garbled[0], plain[0]);
    // The vector is XORed byte by byte, so the one changed bit in its first byte alters the first
    // plaintext byte and no other.
    EXPECT_TRUE(std::equal(garbled.begin() + 1, garbled.end(), plain.begin() + 1));
}

// The caller's buffer may be reused from a file of another size, or be the ciphertext itself.
TEST_F(Aes256CbcTwoBlocks, DecryptsIntoTheCallersBuffer) {
    constexpr std::uint8_t kOld = 0xEE;

    for (std::size_t size : {32u, 33u, 4096u}) {
        SCOPED_TRACE(size);
        Bytes buffer(size, kOld);
        EXPECT_EQ(crypto().decryptAes256Cbc(cipher, v.key, v.vector, buffer), 17u);
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 17), plain);
        // The returned 17 marks the end of the plaintext. Bytes 17 to 31 are written as well and
        // hold the 15 padding bytes.
        EXPECT_EQ(Bytes(buffer.begin() + 17, buffer.begin() + 32), Bytes(15, 0x0f)) << "the padding stays";
        EXPECT_EQ(Bytes(buffer.begin() + 32, buffer.end()), Bytes(size - 32, kOld)) << "bytes past it are left alone";
    }

    Bytes inPlace = cipher;
    inPlace.resize(40, kOld);
    // Input and output may share memory when they start at the same address; here the output span
    // is also 8 bytes longer than the input.
    EXPECT_EQ(crypto().decryptAes256Cbc(std::span(inPlace).first(32), v.key, v.vector, inPlace), 17u);
    EXPECT_EQ(Bytes(inPlace.begin(), inPlace.begin() + 17), plain);
    EXPECT_EQ(Bytes(inPlace.begin() + 32, inPlace.end()), Bytes(8, kOld));

    // A damaged file leaves none of what it decrypted to in the caller's buffer.
    Bytes damaged = cipher;
    damaged[31] ^= 0x80;
    Bytes wiped(40, kOld);
    EXPECT_THROW((void)crypto().decryptAes256Cbc(damaged, v.key, v.vector, wiped), CryptoError);
    // On failure the first 32 bytes, the length of the ciphertext, are zeroed, and the 8 beyond it
    // keep their old value.
    EXPECT_EQ(Bytes(wiped.begin(), wiped.begin() + 32), Bytes(32, 0));
    EXPECT_EQ(Bytes(wiped.begin() + 32, wiped.end()), Bytes(8, kOld));
}

// Refused before anything is written: the ciphertext and the buffer stay as they were.
TEST_F(Aes256CbcTwoBlocks, BufferTooSmallOrOverlappingIsRefused) {
    struct Case {
        const char* name;
        std::size_t cipherAt, outAt, outSize;  // offsets in one shared 96-byte area
    };
    // The ciphertext takes 32 bytes from cipherAt. With offsets 31 and 0, the output covers bytes
    // 0 to 31 and shares just byte 31. The first row does not overlap at all: 31 bytes are refused
    // although the plaintext needs 17.
    const Case cases[] = {
        {"buffer one byte short", 0, 48, 31},
        {"buffer empty", 0, 48, 0},
        {"buffer starts inside the ciphertext", 0, 16, 32},
        {"buffer ends inside the ciphertext", 16, 0, 32},
        {"buffer one byte into the ciphertext", 31, 0, 32},
        {"ciphertext inside a large buffer", 32, 0, 96},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes area(96, 0xEE);
        std::copy(cipher.begin(), cipher.end(), area.begin() + static_cast<std::ptrdiff_t>(c.cipherAt));
        const Bytes before = area;
        const std::span<std::uint8_t> whole(area);
        // A wrong buffer is the caller's mistake and raises std::invalid_argument, unlike bad
        // ciphertext, which raises CryptoError.
        EXPECT_THROW((void)crypto().decryptAes256Cbc(whole.subspan(c.cipherAt, 32), v.key, v.vector,
                                                     whole.subspan(c.outAt, c.outSize)),
                     std::invalid_argument);
        EXPECT_EQ(area, before);
    }
}

// One shared instance serves every thread; each call must keep its own cipher state.
TEST(Aes256Cbc, ConcurrentCallsDoNotInterfere) {
    const auto all = fixtures();
    std::vector<std::thread> threads;
    // Each thread writes to its own element and the vector keeps its size while they run, so no
    // lock is needed. The counters are compared after the joins.
    std::vector<int> mismatches(4, 0);
    for (std::size_t t = 0; t < mismatches.size(); ++t) {
        // The index is captured by value because the loop goes on changing it while the threads
        // run.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                for (const auto& v : all) {
                    for (const auto& m : v.messages) {
                        if (crypto().encryptAes256Cbc(m.plain, v.key, v.vector) != m.cipher) ++mismatches[t];
                        if (decrypt(m.cipher, v.key, v.vector) != m.plain) ++mismatches[t];
                    }
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

// Wiping overwrites the contents and keeps the size, so five zeros remain.
TEST(Crypto, WipeZeroesTheBuffer) {
    Bytes secret = {1, 2, 3, 4, 5};
    crypto().wipe(secret);
    EXPECT_EQ(secret, Bytes(5, 0));
}

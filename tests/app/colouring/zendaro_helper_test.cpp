/*
 * Checks that ZendaroHelper encrypts and decrypts bytes under a pass phrase and a salt as recorded
 * answers say, and that its errors do not give the secrets away. Inputs come from fixtures, which
 * also pin the key and vector that ColouringKey derives, or from a seeded generator, so runs
 * repeat. The two ways back differ: DecryptBytes keeps the cipher's length with zeros where the
 * padding was, while DecryptPlaintext cuts back to the original length. The last test shows that a
 * picture survives the longer form.
 */
#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "app/colouring/ColouringKey.hpp"
#include "app/colouring/ZendaroHelper.hpp"
#include "platform/crypto/CryptoError.hpp"
#include "support/CryptoVectors.hpp"

using pagepop::app::ColouringKey;
using pagepop::app::ZendaroHelper;
using pagepop::platform::CryptoError;
using pagepop::test::CryptoVectors;
using Bytes = std::vector<std::uint8_t>;
using testing::ElementsAreArray;

namespace {

// Some tests spell out variants of these two that differ only in the last character, so a change
// here has to be carried over there.
constexpr const char* kPass = "Tulip&Crayon7";
constexpr const char* kSalt = "paper-owl-4821-sunlight";

std::vector<CryptoVectors> fixtures() { return CryptoVectors::load(PAGEPOP_TEST_DATA "/crypto"); }

// The same n and seed give the same bytes on every platform, because the mt19937 sequence is fixed
// by the standard; each byte is the low eight bits of one draw.
Bytes randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
}

}  // namespace

// Answers computed by hashlib and the openssl command, not by this code.
TEST(ZendaroHelper, KnownAnswers) {
    for (const auto& v : fixtures()) {
        SCOPED_TRACE(v.name);
        ColouringKey k(v.passPhrase, v.saltValue);
        EXPECT_EQ(k.key(), v.key);
        EXPECT_EQ(k.vector(), v.vector);
        for (const auto& m : v.messages) {
            SCOPED_TRACE(m.name);
            EXPECT_EQ(ZendaroHelper::EncryptBytes(m.plain, v.passPhrase, v.saltValue), m.cipher);
            // The expected DecryptBytes result is the plain text stretched with zeros to the
            // cipher's size: 17 bytes become 32, the last 15 of them zero.
            Bytes padded = m.plain;
            padded.resize(m.cipher.size(), 0);
            EXPECT_THAT(ZendaroHelper::DecryptBytes(m.cipher, v.passPhrase, v.saltValue), ElementsAreArray(padded));
            EXPECT_THAT(ZendaroHelper::DecryptPlaintext(m.cipher, v.passPhrase, v.saltValue),
                        ElementsAreArray(m.plain));
        }
    }
}

TEST(ZendaroHelper, SizesAndRoundTrips) {
    std::vector<std::size_t> sizes;
    // 0 to 70 passes every position within a block several times; the larger sizes sit on and
    // around powers of two, and 300000 is a multiple of 16, so it gains a whole block.
    for (std::size_t n = 0; n <= 70; ++n) sizes.push_back(n);
    for (std::size_t n : {255u, 256u, 257u, 4095u, 4096u, 4097u, 65543u, 300000u}) sizes.push_back(n);
    for (std::size_t n : sizes) {
        SCOPED_TRACE(n);
        Bytes plain = randomBytes(n, static_cast<unsigned>(n) + 1);
        Bytes cipher = ZendaroHelper::EncryptBytes(plain, kPass, kSalt);
        // Padding is at least one byte, so a full last block still grows: 15 bytes give 16, but 16
        // give 32 and 0 gives 16.
        ASSERT_EQ(cipher.size(), 16 * (n / 16 + 1));
        const auto back = ZendaroHelper::DecryptBytes(cipher, kPass, kSalt);
        // Has to stop the test on a mismatch, since the two comparisons below step through back by
        // n and would run past the end of a shorter result.
        ASSERT_EQ(back.size(), cipher.size());
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), back.begin()));
        EXPECT_TRUE(std::all_of(back.begin() + static_cast<std::ptrdiff_t>(n), back.end(), [](auto b) { return b == 0; }));
        EXPECT_THAT(ZendaroHelper::DecryptPlaintext(cipher, kPass, kSalt), ElementsAreArray(plain));
    }
}

// Ties the vector's first eight bytes to the key for pass phrases that are short, long or outside
// ASCII; the salts stay ASCII because others are refused.
TEST(ZendaroHelper, VectorRepeatsKeyBytesEightToFifteen) {
    const std::pair<std::string, std::string> inputs[] = {
        {kPass, kSalt}, {"", ""}, {"x", ""}, {"", "y"}, {"Schöne Grüße ☀", "grain"}, {std::string(200, 'p'), "s"}};
    for (const auto& [pass, salt] : inputs) {
        ColouringKey k(pass, salt);
        EXPECT_TRUE(std::equal(k.key().begin() + 8, k.key().begin() + 16, k.vector().begin())) << pass << "/" << salt;
    }
}

// Nothing random enters the encryption, so equal inputs must give equal output, and one changed
// character in either secret must alter it.
TEST(ZendaroHelper, SameInputsSameCiphertextAndEachSecretMatters) {
    Bytes plain = randomBytes(1000, 7);
    Bytes once = ZendaroHelper::EncryptBytes(plain, kPass, kSalt);
    EXPECT_EQ(ZendaroHelper::EncryptBytes(plain, kPass, kSalt), once);
    EXPECT_NE(ZendaroHelper::EncryptBytes(plain, "Tulip&Crayon8", kSalt), once);
    EXPECT_NE(ZendaroHelper::EncryptBytes(plain, kPass, "paper-owl-4821-sunlighT"), once);
}

TEST(ZendaroHelper, FailuresNameTheCauseAndNoSecret) {
    // The fixed seed matters for the wrong-secret cases: a wrong key yields noise that could by
    // chance end in valid padding, so another seed or secret may need a fresh look at those
    // results.
    const Bytes plain = randomBytes(17, 3);  // last block holds 15 bytes of padding
    const Bytes cipher = ZendaroHelper::EncryptBytes(plain, kPass, kSalt);
    // Hands each case its own altered copy, leaving the shared cipher intact for the others.
    auto with = [&](auto change) {
        Bytes c = cipher;
        change(c);
        return c;
    };
    struct Case {
        const char* name;
        Bytes input;
        std::string pass;
        std::string salt;
        CryptoError::Kind kind;
        const char* cause;
    };
    // The cipher is two blocks long. The damaged byte 15 ends the first block, yet the error is
    // expected from the padding in the second, so this case relies on chaining between blocks.
    const Case cases[] = {
        {"wrong pass phrase", cipher, "Tulip&Crayon8", kSalt, CryptoError::Kind::InvalidPadding, "invalid padding"},
        {"wrong salt", cipher, kPass, "paper-owl-4821-sunlighT", CryptoError::Kind::InvalidPadding, "invalid padding"},
        {"damaged padding", with([](Bytes& c) { c[15] ^= 1; }), kPass, kSalt, CryptoError::Kind::InvalidPadding,
         "invalid padding"},
        {"truncated by one byte", with([](Bytes& c) { c.pop_back(); }), kPass, kSalt, CryptoError::Kind::InvalidLength,
         "invalid length"},
        {"one byte appended", with([](Bytes& c) { c.push_back(0); }), kPass, kSalt, CryptoError::Kind::InvalidLength,
         "invalid length"},
        {"empty file", Bytes{}, kPass, kSalt, CryptoError::Kind::InvalidLength, "invalid length"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both functions must reject the same inputs, so DecryptBytes has to check the padding
        // even though it returns zeros in its place.
        for (bool exact : {false, true}) {
            try {
                (void)(exact ? ZendaroHelper::DecryptPlaintext(c.input, c.pass, c.salt)
                             : ZendaroHelper::DecryptBytes(c.input, c.pass, c.salt));
                ADD_FAILURE() << "no exception";
            } catch (const CryptoError& e) {
                std::string what = e.what();
                EXPECT_EQ(e.kind(), c.kind);
                // Searching backwards from position 0 can only match at the start, so the message
                // must begin with the cause; more text may follow.
                EXPECT_EQ(what.rfind(c.cause, 0), 0u) << what;
                EXPECT_EQ(what.find(c.pass), std::string::npos) << what;
                EXPECT_EQ(what.find(c.salt), std::string::npos) << what;
            }
        }
    }
}

TEST(ZendaroHelper, SaltMustBeSevenBitAscii) {
    const std::string salt = "grüne-wiese";
    // The decrypt input is one whole block, so its length is acceptable and the salt is what must
    // be refused, before any padding error can arise.
    const std::function<void()> ops[] = {[&] { (void)ZendaroHelper::EncryptBytes(Bytes(16, 0), kPass, salt); },
                                         [&] { (void)ZendaroHelper::DecryptBytes(Bytes(16, 0), kPass, salt); }};
    for (const auto& op : ops) {
        try {
            op();
            ADD_FAILURE() << "non-ASCII salt accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()).find("grüne"), std::string::npos);
        }
    }
}

// A saved colouring is decrypted with its zero tail still attached; the picture must still read.
TEST(ZendaroHelper, DecryptedColouringStillReadsAsJpeg) {
    cv::Mat picture(512, 512, CV_8UC3);
    cv::randu(picture, cv::Scalar::all(0), cv::Scalar::all(255));
    cv::rectangle(picture, {100, 100}, {400, 300}, cv::Scalar(30, 160, 240), cv::FILLED);
    std::vector<std::uint8_t> jpeg;
    ASSERT_TRUE(cv::imencode(".jpg", picture, jpeg, {cv::IMWRITE_JPEG_QUALITY, 75}));

    auto back = ZendaroHelper::DecryptBytes(ZendaroHelper::EncryptBytes(jpeg, kPass, kSalt), kPass, kSalt);
    // Makes sure a zero tail really is there, otherwise the decode below would prove nothing.
    ASSERT_GT(back.size(), jpeg.size());
    cv::Mat expected = cv::imdecode(jpeg, cv::IMREAD_COLOR);
    // The Mat only wraps back's memory without copying it, so back must stay alive and unchanged
    // during the decode.
    cv::Mat decoded = cv::imdecode(cv::Mat(1, static_cast<int>(back.size()), CV_8U, back.data()), cv::IMREAD_COLOR);
    ASSERT_FALSE(decoded.empty());
    // JPEG loses detail, so the reference is the decoded original file and not picture; a maximum
    // difference of 0 means that all pixels match.
    EXPECT_EQ(cv::norm(decoded, expected, cv::NORM_INF), 0.0);
}

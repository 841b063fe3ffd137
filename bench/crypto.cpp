// Saved-colouring cipher throughput: a colouring JPEG is about 60 KB; 1 MB shows the steady rate.
// The key is derived on the first call and kept for the pass phrase and salt, as in the app.
// The EVP loops beside them are what `openssl speed -evp aes-256-cbc [-decrypt]` times: one
// context set up once, then the same buffer ciphered in place over and over, so the ratio of
// the two shows what our calls add (a context and key set-up per call, the result buffer, the
// padding) in one program, without a second process to interleave.

#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include "app/colouring/ZendaroHelper.hpp"

using pagepop::app::ZendaroHelper;

namespace {

constexpr const char* kPass = "bench-pass-13";
constexpr const char* kSalt = "bench-salt-of-23-chars.";

std::vector<std::uint8_t> randomBytes(std::size_t n) {
    std::mt19937 rng(42);
    std::vector<std::uint8_t> b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
}

void BM_EncryptBytes(benchmark::State& state) {
    auto plain = randomBytes(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto cipher = ZendaroHelper::EncryptBytes(plain, kPass, kSalt);
        benchmark::DoNotOptimize(cipher.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_DecryptBytes(benchmark::State& state) {
    auto cipher = ZendaroHelper::EncryptBytes(randomBytes(static_cast<std::size_t>(state.range(0))), kPass, kSalt);
    for (auto _ : state) {
        auto plain = ZendaroHelper::DecryptBytes(cipher, kPass, kSalt);
        benchmark::DoNotOptimize(plain.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

// state.range(1): 1 decrypts, 0 encrypts.
void BM_EvpLoopAsOpensslSpeed(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    const bool decrypt = state.range(1) != 0;
    std::vector<std::uint8_t> buffer = randomBytes(static_cast<std::size_t>(n));
    const std::vector<std::uint8_t> key = randomBytes(32), vector = randomBytes(16);
    EVP_CIPHER* aes = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (aes == nullptr || ctx == nullptr ||
        EVP_CipherInit_ex2(ctx, aes, key.data(), vector.data(), decrypt ? 0 : 1, nullptr) != 1) {
        state.SkipWithError("cannot set up AES-256-CBC");
    } else {
        int produced = 0;
        for (auto _ : state) {
            if (EVP_CipherUpdate(ctx, buffer.data(), &produced, buffer.data(), n) != 1) {
                state.SkipWithError("EVP_CipherUpdate failed");
                break;
            }
            benchmark::ClobberMemory();
        }
    }
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(aes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK(BM_EncryptBytes)->Arg(60 * 1024)->Arg(1024 * 1024);
BENCHMARK(BM_DecryptBytes)->Arg(60 * 1024)->Arg(1024 * 1024);
BENCHMARK(BM_EvpLoopAsOpensslSpeed)->ArgNames({"bytes", "decrypt"})->Args({60 * 1024, 0})->Args({60 * 1024, 1});

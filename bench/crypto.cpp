// Saved-colouring cipher throughput: a colouring JPEG is about 60 KB; 1 MB shows the steady rate.
// The key is derived on the first call and kept for the pass phrase and salt, as in the app.

#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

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

}  // namespace

BENCHMARK(BM_EncryptBytes)->Arg(60 * 1024)->Arg(1024 * 1024);
BENCHMARK(BM_DecryptBytes)->Arg(60 * 1024)->Arg(1024 * 1024);

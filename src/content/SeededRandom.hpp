#pragma once
#include <cstdint>
#include <random>

namespace pagepop::platform {

// Random numbers that are the same for a seed on every platform: the standard fixes the
// Mersenne Twister's output, not the distributions', so ranges are mapped here.
class SeededRandom {
public:
    explicit SeededRandom(std::uint64_t seed) : engine_(static_cast<std::mt19937::result_type>(seed ^ (seed >> 32U))) {}

    // In [lo, hi).
    [[nodiscard]] double uniform(double lo, double hi) { return lo + (hi - lo) * (engine_() / 4294967296.0); }
    // In [lo, hi], both ends included.
    [[nodiscard]] int integer(int lo, int hi) {
        const auto span = static_cast<std::uint64_t>(hi - lo) + 1;
        return lo + static_cast<int>(engine_() % span);
    }
    [[nodiscard]] bool chance(double p) { return uniform(0, 1) < p; }
    [[nodiscard]] std::uint32_t next() { return engine_(); }

private:
    std::mt19937 engine_;
};

}  // namespace pagepop::platform

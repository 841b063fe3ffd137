// One frame of 10,000 components, each with a frame routine that waits for the next frame.
// "per_component" is the frame time divided by the number of components ("40n" = 40 ns);
// the frame without routines shows what the per-frame calls alone cost, so the difference
// is the cost of one routine step.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <type_traits>
#include <vector>

#include "engine/core/Engine.hpp"

namespace {

using namespace pagepop;
using namespace pagepop::engine;

std::uint64_t totalSteps = 0;

// Its routine does nothing but wait: the scheduler's own cost.
class Waiter : public Component {
public:
    static Routine loop(std::uint64_t& steps) {
        for (;;) {
            ++steps;
            co_await nextFrame();
        }
    }

protected:
    void onStart() override { startRoutine(loop(totalSteps)); }
};

// Its routine also touches state of its own, as app routines do. The states lie 4 KiB apart
// in a random order over 40 MB, more than the last-level cache holds, so every step misses.
class Toucher : public Component {
public:
    std::uint64_t* state = nullptr;
    Routine loop() {
        for (;;) {
            ++*state;
            co_await nextFrame();
        }
    }

protected:
    void onStart() override { startRoutine(loop()); }
};

constexpr std::size_t kStateStride = 4096 / sizeof(std::uint64_t);

class Idle : public Component {};

template <class C>
void runFrames(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    Engine engine;
    Time::setFixedDeltaTime(1.0f);  // fixed steps are not what is measured here
    std::vector<std::uint64_t> states;
    std::vector<std::size_t> order(static_cast<std::size_t>(count));
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    if constexpr (std::is_same_v<C, Toucher>) states.resize(order.size() * kStateStride);
    for (int i = 0; i < count; ++i) {
        C& c = engine.createObject("o").addComponent<C>();
        if constexpr (std::is_same_v<C, Toucher>) c.state = &states[order[static_cast<std::size_t>(i)] * kStateStride];
    }
    engine.runFrame(0.016f);  // onStart and first steps
    engine.runFrame(0.016f);  // the wait lists have grown
    for (auto _ : state) engine.runFrame(0.016f);
    state.counters["per_component"] =
        benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_FrameWithRoutines(benchmark::State& state) { runFrames<Waiter>(state); }
void BM_FrameWithRoutinesTouchingColdState(benchmark::State& state) { runFrames<Toucher>(state); }
void BM_FrameWithoutRoutines(benchmark::State& state) { runFrames<Idle>(state); }

}  // namespace

BENCHMARK(BM_FrameWithRoutines)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameWithRoutinesTouchingColdState)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameWithoutRoutines)->Arg(10000)->Unit(benchmark::kMicrosecond);

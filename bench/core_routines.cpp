// One frame of 10,000 components, each with a frame routine that waits for the next frame.
// "per_component" is the frame time divided by the number of components ("40n" = 40 ns);
// the frame without routines shows what the per-frame calls alone cost, so the difference
// is the cost of one routine step.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "engine/core/Engine.hpp"

namespace {

using namespace pagepop;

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

// Its routine also touches the component, as app routines do: adds a cache miss per step.
class Toucher : public Component {
public:
    std::uint64_t steps = 0;
    Routine loop() {
        for (;;) {
            ++steps;
            co_await nextFrame();
        }
    }

protected:
    void onStart() override { startRoutine(loop()); }
};

class Idle : public Component {};

template <class C>
void runFrames(benchmark::State& state) {
    const auto count = static_cast<int>(state.range(0));
    Engine engine;
    Time::setFixedDeltaTime(1.0f);  // fixed steps are not what is measured here
    for (int i = 0; i < count; ++i) engine.createObject("o").addComponent<C>();
    engine.runFrame(0.016f);  // onStart and first steps
    engine.runFrame(0.016f);  // the wait lists have grown
    for (auto _ : state) engine.runFrame(0.016f);
    state.counters["per_component"] =
        benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_FrameWithRoutines(benchmark::State& state) { runFrames<Waiter>(state); }
void BM_FrameWithRoutinesTouchingTheirComponent(benchmark::State& state) { runFrames<Toucher>(state); }
void BM_FrameWithoutRoutines(benchmark::State& state) { runFrames<Idle>(state); }

}  // namespace

BENCHMARK(BM_FrameWithRoutines)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameWithRoutinesTouchingTheirComponent)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameWithoutRoutines)->Arg(10000)->Unit(benchmark::kMicrosecond);

#include <thread>

#include <benchmark/benchmark.h>

#include "engine/render/Texture.hpp"

using namespace pagepop::engine;

using pagepop::engine::Texture;

namespace {

Texture screenGrab(int w, int h) {
    Texture t(w, h);
    auto px = t.mutablePixels();
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
    return t;
}

// The region a held page leaves on a 1920 x 1080 screen (from its top-left corner to the
// screen's bottom-right corner) scaled to the 512 x 512 colouring. Arg: worker threads
// (0 = one per core). The capture itself no longer scales a texture: it computes only the
// pixels this scaling keeps (bench_capture's BM_Straighten).
void BM_ScaleNearestCaptureRegionTo512(benchmark::State& state) {
    const Texture source = screenGrab(1325, 982);
    const int threads = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        Texture t = source;
        state.ResumeTiming();
        pagepop::engine::scaleNearest(t, 512, 512, threads);
        benchmark::DoNotOptimize(t.pixels().data());
    }
    state.counters["threads"] = threads > 0 ? threads : static_cast<double>(std::thread::hardware_concurrency());
    state.SetItemsProcessed(state.iterations() * 512 * 512);
}
BENCHMARK(BM_ScaleNearestCaptureRegionTo512)->Arg(1)->Arg(2)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Saving a colouring: the 512x512 texture as JPEG at the default quality.
void BM_EncodeJpeg512(benchmark::State& state) {
    const Texture t = screenGrab(512, 512);
    for (auto _ : state) {
        auto jpg = t.encodeToJPG();
        benchmark::DoNotOptimize(jpg.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeJpeg512)->Unit(benchmark::kMicrosecond);

}  // namespace

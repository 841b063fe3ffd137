// Per-frame UI cost: walking the scenes and building the quads the renderer draws, and the
// per-frame hit test of a pointer.
#include <string>

#include <benchmark/benchmark.h>

#include "support/UiTestKit.hpp"
#include "engine/ui/TextLabel.hpp"
#include "engine/ui/UiDrawList.hpp"
#include "engine/ui/UiGroup.hpp"
#include "engine/ui/UiRaycast.hpp"

using namespace pagepop;
using namespace pagepop::engine;

namespace {

// Five panels of nine images and a label each: 50 graphics, 3 levels deep, 10-character labels.
void buildScreen(test::UiTestKit& kit) {
    for (int p = 0; p < 5; ++p) {
        SceneObject& panel = kit.element("panel" + std::to_string(p), 10.0f + 150.0f * static_cast<float>(p), 100, 140, 400);
        panel.addComponent<UiGroup>().setAlpha(0.9f);
        for (int i = 0; i < 8; ++i) (void)kit.image("item", 5, 5 + 45.0f * static_cast<float>(i), 130, 40, &panel);
        SceneObject& row = kit.element("row", 0, 360, 140, 40, &panel);
        row.addComponent<TextLabel>().setText("Panel " + std::to_string(p) + " ok!");
    }
}

void BM_CollectUiDrawList(benchmark::State& state) {
    test::UiTestKit kit;
    buildScreen(kit);
    std::size_t quads = 0;
    for (auto _ : state) {
        auto list = collectUiDrawList(kit.engine);
        quads = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["quads"] = static_cast<double>(quads);
}
BENCHMARK(BM_CollectUiDrawList);

// A label whose text changes every frame (a counter): layout is redone each time.
void BM_ChangingLabel(benchmark::State& state) {
    test::UiTestKit kit;
    TextLabel& label = kit.element("score", 0, 0, 300, 40).addComponent<TextLabel>();
    label.setFontSize(24);
    int n = 0;
    for (auto _ : state) {
        label.setText("Score " + std::to_string(n++ % 1000));
        benchmark::DoNotOptimize(collectUiDrawList(kit.engine).size());
    }
}
BENCHMARK(BM_ChangingLabel);

void BM_UiHitTest(benchmark::State& state) {
    test::UiTestKit kit;
    buildScreen(kit);
    for (auto _ : state) benchmark::DoNotOptimize(UiRaycast::targetAt(kit.engine, {300, 250}));
}
BENCHMARK(BM_UiHitTest);

}  // namespace

/*
 * Measures the cost of an engine frame while 1,000 UI elements are animating, for each kind of
 * animation and for a mixture. Each element is built switched off, given its animation component
 * and a `CanvasAnimation`, switched on, and only then told to start. The benchmark fills an engine
 * with such elements, runs some untimed frames, and then times `runFrame` alone.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "app/animation/CanvasAnimation.hpp"
#include "engine/core/Engine.hpp"
#include "engine/ui/RectTransform.hpp"

using namespace pagepop;
using namespace pagepop::app;
using namespace pagepop::engine;

namespace {

constexpr int kElements = 1000;
constexpr float kFrame = 1.0f / 60.0f;

// The order matters: the values index `kKindNames` and are the benchmark's arguments, and `Mixed`
// must directly follow the real kinds because it serves as their count.
enum Kind { Slide, Bounce, Fade, Move, Flip, Spin, SwingPosition, SwingScale, SwingRotation, Mixed, kKinds };
const char* const kKindNames[] = {"slide",         "bounce",     "fade",           "move",  "flip", "spin",
                                  "swing_position", "swing_scale", "swing_rotation", "mixed"};

// One element with a controller and the component of `kind`, running an animation slow
// enough not to end while the benchmark runs.
void makeElement(Engine& engine, int index, Kind kind) {
    SceneObject& o = engine.createObject("element " + std::to_string(index));
    // Kept inactive until its components and speeds are in place, so the element is switched on
    // complete.
    o.setActive(false);
    RectTransform::of(o).setSizeDelta({120, 80});
    switch (kind) {
        case Slide: o.addComponent<SlideAnimation>().speed = 1e-4f; break;
        case Bounce: o.addComponent<BounceAnimation>().speed = 1e-5f; break;
        case Fade: o.addComponent<FadeAnimation>().speed = 1e-6f; break;
        case Move: o.addComponent<MoveAnimation>().speed = 1e-4f; break;
        case Flip: o.addComponent<FlipAnimation>().speed = 1e-4f; break;
        // Shares its component with Flip but keeps the default speed; the `true` passed to `flip`
        // below is the other difference.
        case Spin: o.addComponent<FlipAnimation>(); break;
        case SwingPosition:
        case SwingScale:
        case SwingRotation: o.addComponent<SwingAnimation>(); break;
        default: break;
    }
    auto& ca = o.addComponent<CanvasAnimation>();
    o.setActive(true);
    switch (kind) {
        case Slide: ca.slideIn(Posisi::KIRI); break;
        case Bounce: ca.bounceIn(true, true); break;
        case Fade: ca.autoFade(); break;
        case Move: ca.moveToSet({5000, 0}); break;
        case Flip: ca.flip(FlipDirection::FLIP_RIGHT, false); break;
        case Spin: ca.flip(FlipDirection::FLIP_UP, true); break;
        case SwingPosition: ca.swing(SwingDirection::HORIZONTAL); break;
        case SwingScale: ca.swing(SwingDirection::TO_SCREEN); break;
        case SwingRotation: ca.swing(SwingDirection::ROTATION); break;
        default: break;
    }
}

// One engine frame with 1,000 elements each running one animation; the counter is the
// time per element per frame (the frame's fixed costs included).
void BM_AnimationFrame(benchmark::State& state) {
    const auto kind = static_cast<Kind>(state.range(0));
    Engine engine;
    // `Mixed` is 9, so `i % Mixed` cycles through kinds 0 to 8: slide gets 112 elements and the
    // others 111 each. `makeElement` therefore never receives `Mixed` itself.
    for (int i = 0; i < kElements; ++i)
        makeElement(engine, i, kind == Mixed ? static_cast<Kind>(i % Mixed) : kind);
    // 70 frames of 1/60 s advance the engine by about 1.17 s.
    for (int i = 0; i < 70; ++i) engine.runFrame(kFrame);  // past the enabling's delayed calls
    for (auto _ : state) engine.runFrame(kFrame);
    state.SetLabel(kKindNames[kind]);
    // The inverted rate is time divided by frames times elements: a 2 ms frame shows as 2 µs.
    state.counters["per_element"] = benchmark::Counter(static_cast<double>(kElements),
                                                       benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}
// `DenseRange` includes both ends, hence `kKinds - 1`.
BENCHMARK(BM_AnimationFrame)->DenseRange(0, kKinds - 1)->Unit(benchmark::kMicrosecond);

}  // namespace

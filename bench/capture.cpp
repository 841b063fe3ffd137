// The colouring capture: what it costs from reading the screen to the colouring on the
// model, at three screen sizes, and how close it comes to the page as coloured next to the
// ideal capture of the same frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include <GL/gl.h>
#include <opencv2/core.hpp>

#include "content/trial/CaptureTrial.hpp"
#include "app/colouring/CaptureQuality.hpp"
#include "app/colouring/PageCapture.hpp"
#include "engine/gl/ScreenCapture.hpp"
#include "CaptureScene.hpp"
#include "support/HeadlessRender.hpp"

namespace {

using namespace pagepop;
using namespace pagepop::engine;
using app::PageCapture;

// A new frame drawn and finished, untimed: the capture reads the frame just rendered, as in
// the app, not one it has read before.
void renderUntimed(benchmark::State& state, bench::CaptureScene& s) {
    state.PauseTiming();
    s.render.engine.runFrame(1.0f / 30.0f);
    glFinish();
    state.ResumeTiming();
}

// Reading the screen, straightening, scaling to 512 x 512 on every core, dressing the model:
// what the capture routine does between its wait for the end of the frame and its end, in a
// process that has captured before (bench_capture_first measures the first capture).
void BM_Capture(benchmark::State& state) {
    bench::CaptureScene s(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        renderUntimed(state, s);
        const Texture* screen = PageCapture::readScreen(s.W, s.H);
        const auto region = PageCapture::region(s.corners, s.W, s.H);
        const auto colouring = PageCapture::straighten(*screen, region);
        for (MeshRenderer* r : s.renderers) r->material().setMainTexture(colouring);
        benchmark::DoNotOptimize(colouring.get());
    }
    state.counters["pixels"] = double(s.W) * s.H;
}

// The screen read alone, of a new frame, as RGBA (what the capture reads) and as RGB (which
// makes the software renderer convert every pixel).
void BM_ReadScreen(benchmark::State& state) {
    bench::CaptureScene s(int(state.range(0)), int(state.range(1)));
    Texture screen(s.W, s.H, state.range(2) == 4 ? TextureFormat::RGBA32 : TextureFormat::RGB24);
    for (auto _ : state) {
        renderUntimed(state, s);
        ScreenCapture::readPixels(screen, 0, 0, s.W, s.H, 0, 0);
        benchmark::DoNotOptimize(screen.pixels().data());
    }
}

// The OpenCV steps and the scaling alone, on a picture already read (RGBA, as the capture
// reads it), on every core as the capture runs, and on one.
void BM_Straighten(benchmark::State& state) {
    const int threads = int(state.range(2));
    bench::CaptureScene s(int(state.range(0)), int(state.range(1)));
    Texture screen(s.W, s.H, TextureFormat::RGBA32);
    ScreenCapture::readPixels(screen, 0, 0, s.W, s.H, 0, 0);
    const auto region = PageCapture::region(s.corners, s.W, s.H);
    for (auto _ : state) benchmark::DoNotOptimize(PageCapture::straighten(screen, region, threads).get());
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Args({1280, 720})->Args({1920, 1080})->Args({2560, 1440})->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_Capture)->Apply(sizes);
BENCHMARK(BM_ReadScreen)
    ->ArgNames({"w", "h", "channels"})
    ->Args({1280, 720, 3})
    ->Args({1280, 720, 4})
    ->Args({1920, 1080, 3})
    ->Args({1920, 1080, 4})
    ->Args({2560, 1440, 3})
    ->Args({2560, 1440, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Straighten)
    ->ArgNames({"w", "h", "threads"})
    ->Args({1280, 720, 0})
    ->Args({1280, 720, 1})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Args({2560, 1440, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The opt-in steps at the screen's size: 0 area filter from the screen, 1 camera filter from a
// picture of the screen's size, 2 white balance of a colouring, 3 the sharpness of a page.
void BM_CaptureQualityStep(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    bench::CaptureScene s(w, h);
    cv::Mat picture(h, w, CV_8UC3);
    cv::randu(picture, 0, 255);
    const float fw = float(w), fh = float(h);
    const app::PagePicture page{&picture, {cv::Point2d(0.31 * fw, 0.09 * fh), {0.69 * fw, 0.07 * fh},
                                           {0.71 * fw, 0.94 * fh}, {0.29 * fw, 0.93 * fh}}};
    cv::Mat mask(app::PageCapture::kSize, app::PageCapture::kSize, CV_8UC1, cv::Scalar(255));
    auto colouring = app::CaptureQualitySteps::fromPicture(page);
    for (auto _ : state) {
        switch (state.range(2)) {
            case 0: {
                renderUntimed(state, s);
                const Texture* screen = PageCapture::readScreen(s.W, s.H);
                benchmark::DoNotOptimize(app::CaptureQualitySteps::fromScreenArea(*screen, s.corners).get());
                break;
            }
            case 1: benchmark::DoNotOptimize(app::CaptureQualitySteps::fromPicture(page).get()); break;
            case 2: app::CaptureQualitySteps::balanceWhite(*colouring, mask); break;
            default: benchmark::DoNotOptimize(app::CaptureQualitySteps::sharpness(page)); break;
        }
    }
}
BENCHMARK(BM_CaptureQualityStep)
    ->ArgNames({"w", "h", "step"})
    ->ArgsProduct({{1920}, {1080}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A trial's figures as counters, or the benchmark skipped when nothing was captured.
void report(benchmark::State& state, const app::CaptureTrial::Result& result) {
    if (!result.captured) {
        state.SkipWithError("the page was not captured");
        return;
    }
    const auto& m = result.measurement;
    state.counters["psnr_dB"] = m.ours.psnr;
    state.counters["ssim"] = m.ours.ssim;
    state.counters["dE2000"] = m.ours.deltaE;
    state.counters["oracle_psnr_dB"] = m.oracle.psnr;
    state.counters["oracle_ssim"] = m.oracle.ssim;
    state.counters["corner_err_px"] = m.cornerErrorPx;
    state.counters["capture_ms"] = m.captureMs;
    state.counters["frame"] = result.frame;
}

// The whole road once, headless: the bundled page coloured, the demo sequence, the real
// tracker; our capture against the ground truth beside the ideal capture of that frame.
void BM_CaptureFidelity(benchmark::State& state) {
    app::CaptureTrial::Result result;
    for (auto _ : state) {
        app::CaptureTrial::Options o;
        o.seed = std::uint64_t(state.range(0));
        result = app::CaptureTrial::run(o);
    }
    report(state, result);
}
BENCHMARK(BM_CaptureFidelity)->Arg(7)->Arg(11)->Arg(23)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The opt-in capture improvements, each alone and all together, on the demo sequence in
// steady light, with motion blur, in dim light and under a warm lamp: PSNR, SSIM and mean
// CIEDE2000 against the page as coloured. Args: light (0 steady, 1 blur, 2 dim, 3 warm),
// settings (0 plain, 1 area, 2 camera, 3 sharpest of 0.5 s, 4 white balance, 5 live,
// 6 camera + sharpest + white balance + live).
void BM_CaptureQuality(benchmark::State& state) {
    app::CaptureTrial::Options o;
    o.maxFrames = 400;
    switch (state.range(0)) {
        case 1: o.exposure = 0.8; break;
        case 2: o.lampBrightness = 0.45; o.noiseSigma = 6; o.exposure = 0.5; break;
        case 3: o.lampWarmth = 1.5; break;
        default: break;
    }
    auto& q = o.quality;
    switch (state.range(1)) {
        case 1: q.filter = app::CaptureQuality::Filter::Area; break;
        case 2: q.filter = app::CaptureQuality::Filter::Camera; break;
        case 3: q.sharpestWithin = 0.5; break;
        case 4: q.whiteBalance = true; break;
        case 5: q.liveTexture = true; break;
        case 6:
            q.filter = app::CaptureQuality::Filter::Camera;
            q.sharpestWithin = 0.5;
            q.whiteBalance = true;
            q.liveTexture = true;
            break;
        default: break;
    }
    app::CaptureTrial::Result result;
    for (auto _ : state) result = app::CaptureTrial::run(o);
    report(state, result);
}
BENCHMARK(BM_CaptureQuality)
    ->ArgNames({"light", "settings"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2, 3, 4, 5, 6}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

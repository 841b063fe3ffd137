// The colouring capture: what it costs from reading the screen to the colouring on the
// model, at three screen sizes, and how close it comes to the page as coloured next to the
// ideal capture of the same frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include <GL/gl.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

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

// A colouring as a warm lamp shows it (paper B 170, G 230, R clipped) with anti-aliased black
// lines, and the print master's paper mask that goes with it.
struct WarmPage {
    std::shared_ptr<Texture> colouring = std::make_shared<Texture>(PageCapture::kSize, PageCapture::kSize, TextureFormat::RGB24);
    cv::Mat mask;
    WarmPage() {
        const int k = PageCapture::kSize;
        cv::Mat master(k, k, CV_8UC1, cv::Scalar(255));
        for (int i = 16; i < k; i += 48) {
            cv::line(master, {i, 0}, {i + 40, k}, cv::Scalar(0), 2, cv::LINE_AA);
            cv::line(master, {0, i}, {k, i + 30}, cv::Scalar(0), 2, cv::LINE_AA);
        }
        cv::erode(master > 235, mask, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(7, 7)));
        cv::Mat rgb;
        cv::merge(std::vector<cv::Mat>{master * 1.12, master * 0.9, master * 0.67}, rgb);
        cv::Mat out(k, k, CV_8UC3, colouring->mutablePixels().data());
        cv::flip(rgb, out, 0);
    }
};

// The opt-in steps at the screen's size. Step: 0 area filter from the screen, read included;
// 1 camera filter; 2 white balance of a warm colouring; 3 the sharpness of a page; 4 cubic
// filter; 5 lanczos filter; 6 sharpening; 7 one frame into the live texture's mean (a cubic
// read and the sum); 8 lanczos, white balance and sharpening (a capture with all on); 9 the
// same with cubic.
void BM_CaptureQualityStep(benchmark::State& state) {
    using Filter = app::CaptureQuality::Filter;
    const int w = int(state.range(0)), h = int(state.range(1));
    bench::CaptureScene s(w, h);
    cv::Mat picture(h, w, CV_8UC3);
    cv::randu(picture, 0, 255);
    const float fw = float(w), fh = float(h);
    const app::PagePicture page{&picture, {cv::Point2d(0.31 * fw, 0.09 * fh), {0.69 * fw, 0.07 * fh},
                                           {0.71 * fw, 0.94 * fh}, {0.29 * fw, 0.93 * fh}}};
    const WarmPage warm;
    auto colouring = app::CaptureQualitySteps::fromPicture(page);
    app::PageAccumulator mean;
    mean.add(*colouring);
    auto all = [&](Filter filter) {
        auto c = app::CaptureQualitySteps::fromPicture(page, filter);
        app::CaptureQualitySteps::balanceWhite(*c, warm.mask);
        app::CaptureQualitySteps::sharpen(*c, 0.3);
        return c;
    };
    for (auto _ : state) {
        switch (state.range(2)) {
            case 0: {
                renderUntimed(state, s);
                const Texture* screen = PageCapture::readScreen(s.W, s.H);
                benchmark::DoNotOptimize(app::CaptureQualitySteps::fromScreenArea(*screen, s.corners).get());
                break;
            }
            case 1: benchmark::DoNotOptimize(app::CaptureQualitySteps::fromPicture(page).get()); break;
            case 2: {
                state.PauseTiming();
                Texture again = *warm.colouring;
                state.ResumeTiming();
                app::CaptureQualitySteps::balanceWhite(again, warm.mask);
                break;
            }
            case 3: benchmark::DoNotOptimize(app::CaptureQualitySteps::sharpness(page)); break;
            case 4: benchmark::DoNotOptimize(app::CaptureQualitySteps::fromPicture(page, Filter::Cubic).get()); break;
            case 5: benchmark::DoNotOptimize(app::CaptureQualitySteps::fromPicture(page, Filter::Lanczos).get()); break;
            case 6: app::CaptureQualitySteps::sharpen(*colouring, 0.3); break;
            case 7: mean.add(*app::CaptureQualitySteps::fromPicture(page, Filter::Cubic)); break;
            case 8: benchmark::DoNotOptimize(all(Filter::Lanczos).get()); break;
            default: benchmark::DoNotOptimize(all(Filter::Cubic).get()); break;
        }
    }
}
BENCHMARK(BM_CaptureQualityStep)
    ->ArgNames({"w", "h", "step"})
    ->ArgsProduct({{1920}, {1080}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}})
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
    state.counters["first_psnr_dB"] = result.first.psnr;
    state.counters["first_dE2000"] = result.first.deltaE;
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
// settings (0 plain, 1 area, 2 camera, 3 cubic, 4 lanczos, 5 sharpen 0.3, 6 sharpest of 0.5 s,
// 7 white balance, 8 live texture of one frame, 9 live texture, a mean of 8, 10 camera +
// sharpest + white balance + live of one frame, 11 lanczos + sharpen + sharpest + white
// balance + live, 12 the same with cubic).
void BM_CaptureQuality(benchmark::State& state) {
    using Filter = app::CaptureQuality::Filter;
    app::CaptureTrial::Options o;
    o.maxFrames = 400;
    switch (state.range(0)) {
        case 1: o.exposure = 0.8; break;
        case 2: o.lampBrightness = 0.45; o.noiseSigma = 6; o.exposure = 0.5; break;
        case 3: o.lampWarmth = 1.5; break;
        default: break;
    }
    auto& q = o.quality;
    auto allOn = [&q](Filter filter, double sharpen, int liveFrames) {
        q.filter = filter;
        q.sharpen = sharpen;
        q.sharpestWithin = 0.5;
        q.whiteBalance = true;
        q.liveTexture = true;
        q.liveFrames = liveFrames;
    };
    switch (state.range(1)) {
        case 1: q.filter = Filter::Area; break;
        case 2: q.filter = Filter::Camera; break;
        case 3: q.filter = Filter::Cubic; break;
        case 4: q.filter = Filter::Lanczos; break;
        case 5: q.sharpen = 0.3; break;
        case 6: q.sharpestWithin = 0.5; break;
        case 7: q.whiteBalance = true; break;
        case 8: q.liveTexture = true, q.liveFrames = 1; break;
        case 9: q.liveTexture = true; break;
        case 10: allOn(Filter::Camera, 0, 1); break;
        case 11: allOn(Filter::Lanczos, 0.3, 8); break;
        case 12: allOn(Filter::Cubic, 0.3, 8); break;
        default: break;
    }
    app::CaptureTrial::Result result;
    for (auto _ : state) result = app::CaptureTrial::run(o);
    report(state, result);
}
BENCHMARK(BM_CaptureQuality)
    ->ArgNames({"light", "settings"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

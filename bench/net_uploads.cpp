// What the main thread pays per frame while WWWHandler runs 100 uploads of a 512 x 512 PNG to a
// loopback server, and the cost of one frame with 100 requests being watched.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/net/HttpService.hpp"
#include "app/net/WWWHandler.hpp"
#include "engine/core/Engine.hpp"
#include "engine/core/Settings.hpp"
#include "platform/http/CurlHttpClient.hpp"
#include "platform/http/ScriptedHttpClient.hpp"
#include "support/LoopbackServer.hpp"
#include "support/UploadPayload.hpp"

using namespace pagepop::engine;

namespace {

using pagepop::engine::Engine;
using pagepop::engine::SceneObject;
using pagepop::engine::Settings;
using pagepop::app::HttpService;
using pagepop::app::WWWHandler;
using pagepop::platform::HttpForm;
using pagepop::test::LoopbackReply;
using pagepop::test::LoopbackServer;
using pagepop::test::texturePng;
using pagepop::test::threadCpuMicros;
using pagepop::test::uploadForm;
using Clock = std::chrono::steady_clock;

// Measures uploads started through WWWHandler::UploadHandle and driven by engine.runFrame. Both
// benchmarks install a client in HttpService, build an engine with a handler and a caller object,
// start the requests and then step frames. One sends real uploads with CurlHttpClient and runs
// frames until 100 callbacks have arrived; the other uses a scripted client to time the watching
// alone. The installed client is shared state, so each benchmark resets it to null at the end.
constexpr int kUploads = 100;
// Game time added per frame, whatever the real time. The upload loop sleeps only 1 ms between
// frames, so game time can run up to about 16 times faster than the clock.
constexpr float kFrameSeconds = 1.0f / 60.0f;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// The inactive "Canvas" child is created before the handler is added, so it is already there when
// the component is. The result refers into `engine`, which must outlive its use.
WWWHandler& placeHandler(Engine& engine) {
    SceneObject& o = engine.createObject("Init");
    o.createChild("Canvas").setActive(false);
    return o.addComponent<WWWHandler>();
}

// 100 uploads through WWWHandler, from the calls to the last callback. Arg: http.maxConcurrent.
void BM_HandlerUploads(benchmark::State& state) {
    // Static because the library may call this function several times, and the picture needs
    // generating only once.
    static const std::vector<std::uint8_t> png = texturePng(7);
    // Declared before the engine, so it is destroyed after the engine and the handler.
    LoopbackServer server(LoopbackServer::Options{.threads = 256});
    server.setReply(LoopbackReply::ok("{\"status\":true}"));
    Settings settings;
    settings.set("http.maxConcurrent", static_cast<double>(state.range(0)));
    HttpService::setClient(std::make_shared<pagepop::platform::CurlHttpClient>(settings));
    Engine engine;
    WWWHandler& handler = placeHandler(engine);
    SceneObject& caller = engine.createObject("Bench");
    const HttpForm form = uploadForm(png);
    const std::string url = server.url("/galeroo/upload");

    double startUs = 0, frameCpu = 0, frameCpuMax = 0, frameWall = 0, frameWallMax = 0, frames = 0;
    int failures = 0;
    for (auto _ : state) {
        // The callbacks hold references to this counter. The frame loop does not end before 100
        // answers, so each upload must call back exactly once: a missing call would hang the loop,
        // and a double one would end it early.
        int answered = 0;
        const double startCpu = threadCpuMicros();
        for (int i = 0; i < kUploads; ++i) {
            handler.UploadHandle(url, url, &form, [&](const std::string&, bool ok) {
                ++answered;
                failures += ok ? 0 : 1;
            }, caller, true);
        }
        // Covers only the UploadHandle calls; work done later in frames goes into the frame
        // figures.
        startUs += threadCpuMicros() - startCpu;
        while (answered < kUploads) {
            const auto wall = Clock::now();
            const double cpu = threadCpuMicros();
            engine.runFrame(kFrameSeconds);
            const double c = threadCpuMicros() - cpu;
            const double w = micros(Clock::now() - wall);
            frameCpu += c;
            frameCpuMax = std::max(frameCpuMax, c);
            frameWall += w;
            frameWallMax = std::max(frameWallMax, w);
            ++frames;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // `failures` covers every iteration, so one failed upload marks the whole run as an error.
    if (failures > 0) state.SkipWithError("some uploads failed");
    const double n = static_cast<double>(state.iterations());
    // With 5 iterations, `startUs` is divided by 5 x 100 = 500 uploads.
    state.counters["start_cpu_us_per_upload"] = startUs / (n * kUploads);
    state.counters["frame_cpu_us_avg"] = frameCpu / frames;
    state.counters["frame_cpu_us_max"] = frameCpuMax;
    state.counters["frame_us_avg"] = frameWall / frames;
    state.counters["frame_us_max"] = frameWallMax;
    state.counters["frames"] = frames / n;
    state.SetBytesProcessed(state.iterations() * kUploads * static_cast<std::int64_t>(png.size()));
    HttpService::setClient(nullptr);
}
BENCHMARK(BM_HandlerUploads)->ArgName("maxConcurrent")->Arg(16)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

// One frame while the handler watches `range(0)` requests that make no progress (no game time
// passes, so none stalls). The scripted client keeps network work out of the figure.
void BM_FrameWatchingRequests(benchmark::State& state) {
    HttpService::setClient(std::make_shared<pagepop::platform::ScriptedHttpClient>());
    Engine engine;
    WWWHandler& handler = placeHandler(engine);
    SceneObject& caller = engine.createObject("Bench");
    for (std::int64_t i = 0; i < state.range(0); ++i)
        handler.UploadHandle("https://bench.example/u", "https://bench.example/u", nullptr, {}, caller, true);
    for (auto _ : state) engine.runFrame(0.0f);
    HttpService::setClient(nullptr);
}
// Arg 0 gives the cost of a bare frame. Subtract it from the figure for 100 and divide by 100 to
// get the cost per watched request.
BENCHMARK(BM_FrameWatchingRequests)->Arg(0)->Arg(100);

}  // namespace

// The first capture in a process, the one a child waits for: each iteration runs in a fresh
// child process that sets up a renderer and a scene, renders a frame, then captures once.
// Only that capture is timed; unprepared, the figure includes faulting in buffers and
// first-use set-up; prepared, that work was done when the capture component started.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <vector>

#include <GL/gl.h>
#include <opencv2/core.hpp>

#include "app/colouring/PageCapture.hpp"
#include "engine/gl/ScreenCapture.hpp"
#include "CaptureScene.hpp"

namespace {

using namespace pagepop;
using namespace pagepop::engine;
using app::PageCapture;

// In the child: milliseconds of one capture on a w x h screen, or a negative value on failure.
double firstCaptureMs(int w, int h, bool prepared) {
    bench::CaptureScene scene(w, h);
    // The app prepares when its capture component starts, frames before the page is found.
    if (prepared) PageCapture::prepare(w, h);
    scene.render.engine.runFrame(1.0f / 30.0f);
    const app::ScreenCorners& corners = scene.corners;

    // The software renderer draws lazily; the frame's own drawing is not the capture's cost.
    glFinish();

    const auto started = std::chrono::steady_clock::now();
    const Texture* screen = PageCapture::readScreen(w, h);
    if (!screen) return -1.0;
    const auto colouring = PageCapture::straighten(*screen, PageCapture::region(corners, w, h));
    benchmark::DoNotOptimize(colouring.get());
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
}

void BM_CaptureFirstInProcess(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const bool prepared = state.range(2) != 0;
    for (auto _ : state) {
        int fds[2];
        if (pipe(fds) != 0) {
            state.SkipWithError("pipe failed");
            return;
        }
        const pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            const double ms = firstCaptureMs(w, h, prepared);
            const bool written = write(fds[1], &ms, sizeof ms) == sizeof ms;
            _exit(written ? 0 : 1);
        }
        close(fds[1]);
        double ms = -1.0;
        const bool read_ok = child > 0 && read(fds[0], &ms, sizeof ms) == sizeof ms;
        close(fds[0]);
        if (child > 0) waitpid(child, nullptr, 0);
        if (!read_ok || ms < 0) {
            state.SkipWithError("the child process could not capture");
            return;
        }
        state.SetIterationTime(ms / 1000.0);
    }
}
BENCHMARK(BM_CaptureFirstInProcess)
    ->ArgNames({"w", "h", "prepared"})
    ->Args({1280, 720, 0})
    ->Args({1280, 720, 1})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace

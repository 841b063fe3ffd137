// 100 concurrent uploads of a 512 x 512 PNG to a loopback server: our client against the curl
// command-line tool doing the same transfers, and what the main thread pays per frame meanwhile.
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/core/Settings.hpp"
#include "platform/http/CurlHttpClient.hpp"
#include "support/LoopbackServer.hpp"
#include "support/UploadPayload.hpp"

using namespace pagepop::engine;

// Times the same batch of 100 uploads through CurlHttpClient, through one curl process with
// parallel transfers and through 100 curl processes, then times a single poll while the client's
// uploads are held open. All benchmarks share one Bench, which owns the PNG in memory and on disk
// and the plain and HTTPS loopback servers. The upload benchmarks clear the server's recorded
// requests at the start of each iteration and count only PNG bytes, so their throughputs can be
// set side by side.
extern char** environ;

namespace {

using pagepop::engine::Settings;
using pagepop::platform::CurlHttpClient;
using pagepop::platform::HttpForm;
using pagepop::platform::HttpRequest;
using pagepop::test::LoopbackReply;
using pagepop::test::LoopbackServer;
using pagepop::test::texturePng;
using pagepop::test::threadCpuMicros;
using pagepop::test::uploadForm;
using Clock = std::chrono::steady_clock;

constexpr int uploads = 100;

struct Bench {
    std::vector<std::uint8_t> png = texturePng(42);
    std::filesystem::path dir = std::filesystem::temp_directory_path() / "pagepop-bench-http";
    // Members are initialised in declaration order, so this must stay below `dir`.
    std::filesystem::path pngFile = dir / "texture.png";
    LoopbackServer http{LoopbackServer::Options{.threads = 256}};
    LoopbackServer https{LoopbackServer::Options{.https = true, .threads = 256}};

    Bench() {
        // ofstream does not create directories, so this comes first. The temporary stream closes
        // at the end of its statement, so the file is complete before a curl process reads it.
        std::filesystem::create_directories(dir);
        std::ofstream(pngFile, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                       static_cast<std::streamsize>(png.size()));
        http.setReply(LoopbackReply::ok("{\"status\":true}"));
        https.setReply(LoopbackReply::ok("{\"status\":true}"));
        // Only the plain server has the stalling path, so BM_FrameWith100OpenUploads has no HTTPS
        // variant.
        http.setReply("/stall", LoopbackReply::stall());
    }
    ~Bench() {
        // The error_code overload reports a failed removal without throwing filesystem_error; an
        // exception leaving a destructor would end the program.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    LoopbackServer& server(bool secure) { return secure ? https : http; }
};

Bench& bench() {
    // Built on the first call and kept until the program exits. Callers fetch it before their
    // timed loop, so server start-up and PNG generation stay out of the figures.
    static Bench b;
    return b;
}

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Args: HTTPS (0/1), http.maxConcurrent.
void BM_ClientUploads(benchmark::State& state) {
    const bool secure = state.range(0) != 0;
    Bench& b = bench();
    LoopbackServer& server = b.server(secure);
    Settings settings;
    settings.set("http.maxConcurrent", static_cast<double>(state.range(1)));
    // The bundle comes from the loopback server itself, so the client can verify its certificate.
    if (secure) settings.set("http.caBundle", server.caBundle().string());
    CurlHttpClient client(settings);
    const HttpForm form = uploadForm(b.png);
    const std::string url = server.url("/galeroo/upload");

    // These add up over all iterations and are divided only after the loop.
    double sendUs = 0, frameUs = 0, frameMaxUs = 0, frameCpuUs = 0, frameCpuMaxUs = 0, frames = 0;
    for (auto _ : state) {
        server.clearRequests();
        std::vector<std::unique_ptr<HttpRequest>> requests;
        const auto sendStart = Clock::now();
        for (int i = 0; i < uploads; ++i) requests.push_back(client.send(url, &form));
        sendUs += micros(Clock::now() - sendStart);
        // A frame loop: poll, then look at every request as the request runner does.
        for (;;) {
            // The CPU reading sits inside the wall-clock window. The sleep at the end of the frame
            // is in neither, though it does count towards the benchmark's real time.
            const auto frameStart = Clock::now();
            const double cpuStart = threadCpuMicros();
            client.poll();
            int done = 0;
            float progress = 0;
            for (const auto& r : requests) {
                done += r->isDone() ? 1 : 0;
                progress += r->progress();
            }
            benchmark::DoNotOptimize(progress);
            const double cpu = threadCpuMicros() - cpuStart;
            const double us = micros(Clock::now() - frameStart);
            frameUs += us;
            frameMaxUs = std::max(frameMaxUs, us);
            frameCpuUs += cpu;
            frameCpuMaxUs = std::max(frameCpuMaxUs, cpu);
            ++frames;
            // `done` is recounted from zero each frame, so the loop ends on the first frame that
            // sees all 100 finished. The test follows the sums, so the last frame is counted and
            // `frames` is at least 1 per iteration.
            if (done == uploads) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (const auto& r : requests) {
            if (r->hasError()) state.SkipWithError(("upload failed: " + r->error()).c_str());
        }
    }
    const double n = static_cast<double>(state.iterations());
    // With 10 iterations the send time is divided by 10 x 100 = 1000 requests.
    state.counters["send_us_per_request"] = sendUs / (n * uploads);
    state.counters["frame_us_avg"] = frameUs / frames;
    state.counters["frame_us_max"] = frameMaxUs;
    state.counters["frame_cpu_us_avg"] = frameCpuUs / frames;
    state.counters["frame_cpu_us_max"] = frameCpuMaxUs;
    state.counters["frames"] = frames / n;
    state.SetBytesProcessed(state.iterations() * uploads * static_cast<std::int64_t>(b.png.size()));
}
// Real time is used because this thread sleeps between polls, and its CPU time would leave out
// most of the transfer.
BENCHMARK(BM_ClientUploads)
    ->ArgNames({"https", "maxConcurrent"})
    ->Args({0, 16})
    ->Args({0, 100})
    ->Args({1, 16})
    ->Args({1, 100})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The arguments of one curl transfer of the upload form.
std::vector<std::string> curlTransfer(const Bench& b, bool secure, const std::string& url) {
    // --fail turns an HTTP error status into a non-zero exit code, which is what waitOk looks at.
    // -s with -S hides progress but still prints errors.
    std::vector<std::string> a = {"-s", "-S", "--fail", "-o", "/dev/null"};
    for (const char* field : {"auth", "email", "password", "event_id", "guest_code", "name"}) {
        a.insert(a.end(), {"-F", std::string(field) + "=bench"});
    }
    // The @ makes curl read the PNG from disk, and filename= replaces the name sent to the server.
    a.insert(a.end(), {"-F", "texture=@" + b.pngFile.string() + ";filename=BENCH.png"});
    if (secure) a.insert(a.end(), {"--cacert", b.https.caBundle().string()});
    a.push_back(url);
    return a;
}

// Starts curl with `args`; returns the process id, or -1 when curl cannot be started.
pid_t spawnCurl(const std::vector<std::string>& args) {
    // The pointers refer to `name` and to the strings in `args`, so both must live until
    // posix_spawnp returns. The list must end with a null pointer.
    std::vector<char*> argv;
    std::string name = "curl";
    argv.push_back(name.data());
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

// Blocks until the child ends and reaps it. A child killed by a signal counts as failed, because
// WIFEXITED is then false.
bool waitOk(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One curl process running all transfers in parallel (--parallel). Arg: HTTPS (0/1).
void BM_CurlToolParallel(benchmark::State& state) {
    const bool secure = state.range(0) != 0;
    Bench& b = bench();
    LoopbackServer& server = b.server(secure);
    // curl runs at most 50 transfers at once by default, so --parallel-max raises that to the
    // whole batch.
    std::vector<std::string> args = {"--no-progress-meter", "--parallel", "--parallel-immediate", "--parallel-max", std::to_string(uploads)};
    for (int i = 0; i < uploads; ++i) {
        // --next starts a new set of options. Without it the -F fields of all transfers would pile
        // up in one form. 100 transfers need 99 separators.
        if (i > 0) args.push_back("--next");
        auto one = curlTransfer(b, secure, server.url("/galeroo/upload"));
        args.insert(args.end(), one.begin(), one.end());
    }
    for (auto _ : state) {
        server.clearRequests();
        const pid_t pid = spawnCurl(args);
        if (pid < 0) {
            // Stopping here also keeps -1 away from waitpid, where it means any child. Leaving the
            // benchmark loop early is allowed once SkipWithError has been called.
            state.SkipWithError("the curl command-line tool was not found");
            break;
        }
        if (!waitOk(pid)) state.SkipWithError("curl reported a failed transfer");
    }
    state.SetBytesProcessed(state.iterations() * uploads * static_cast<std::int64_t>(b.png.size()));
}
BENCHMARK(BM_CurlToolParallel)->ArgName("https")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// 100 curl processes at once, one transfer each. Arg: HTTPS (0/1).
void BM_CurlToolProcesses(benchmark::State& state) {
    const bool secure = state.range(0) != 0;
    Bench& b = bench();
    LoopbackServer& server = b.server(secure);
    const auto args = curlTransfer(b, secure, server.url("/galeroo/upload"));
    for (auto _ : state) {
        server.clearRequests();
        std::vector<pid_t> pids;
        // All processes are started before the first wait, so that their transfers overlap.
        for (int i = 0; i < uploads; ++i) pids.push_back(spawnCurl(args));
        bool ok = true;
        // `ok` stands last so that waitOk still runs after an earlier failure; put first, it would
        // short-circuit and leave children unreaped. A pid of -1 is never waited for.
        for (pid_t pid : pids) ok = (pid >= 0 && waitOk(pid)) && ok;
        // Checked after the waits, so no started child is left behind by the break.
        if (pids.front() < 0) {
            state.SkipWithError("the curl command-line tool was not found");
            break;
        }
        if (!ok) state.SkipWithError("a curl process reported a failed transfer");
    }
    state.SetBytesProcessed(state.iterations() * uploads * static_cast<std::int64_t>(b.png.size()));
}
BENCHMARK(BM_CurlToolProcesses)->ArgName("https")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One frame's poll and look at 100 requests whose uploads are in flight but held by the server.
void BM_FrameWith100OpenUploads(benchmark::State& state) {
    Bench& b = bench();
    Settings settings;
    settings.set("http.maxConcurrent", static_cast<double>(uploads));
    CurlHttpClient client(settings);
    const HttpForm form = uploadForm(b.png);
    std::vector<std::unique_ptr<HttpRequest>> requests;
    for (int i = 0; i < uploads; ++i) requests.push_back(client.send(b.http.url("/stall"), &form));
    // Timing starts only once the server holds all 100 uploads; otherwise early iterations would
    // include connecting and sending. On failure the loop below runs no iterations.
    if (!b.http.waitForStalled(uploads)) state.SkipWithError("the uploads did not all reach the server");
    for (auto _ : state) {
        client.poll();
        float progress = 0;
        for (const auto& r : requests) progress += r->isDone() ? 1.0f : r->progress();
        benchmark::DoNotOptimize(progress);
    }
    // The requests are dropped while still held, and then the server's stalls are released,
    // because the server outlives this benchmark.
    requests.clear();
    b.http.releaseStalls();
}
BENCHMARK(BM_FrameWith100OpenUploads)->Unit(benchmark::kMicrosecond);

}  // namespace

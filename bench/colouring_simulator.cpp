// Colouring a page as a child would: run once per generated sequence and per demo.
#include <filesystem>

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "content/ColouringSimulator.hpp"

namespace {

cv::Mat houseMaster() {
    const auto file = std::filesystem::path(PAGEPOP_SOURCE_DIR) / "assets" / "pages" / "house" / "print_master.png";
    return cv::imread(file.string(), cv::IMREAD_COLOR);
}

// Argument: the page's width in pixels (the bundled master is 1480 wide).
void colourPage(benchmark::State& state) {
    cv::Mat master = houseMaster();
    if (master.empty()) {
        state.SkipWithError("bundled print master missing");
        return;
    }
    const int width = static_cast<int>(state.range(0));
    if (width != master.cols) {
        cv::resize(master, master, cv::Size(width, width * master.rows / master.cols), 0, 0, cv::INTER_AREA);
    }
    const pagepop::platform::ColouringSimulator sim;
    std::uint64_t seed = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(sim.colour(master, seed++));
    }
}

}  // namespace

BENCHMARK(colourPage)->Arg(740)->Arg(1480)->Unit(benchmark::kMillisecond);

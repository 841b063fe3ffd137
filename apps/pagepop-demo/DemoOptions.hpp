#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace pagepop::demo {

// The demo's command line.
struct DemoOptions {
    enum class Display { Automatic, Headless, Window };

    std::filesystem::path out = "out/demo";
    Display display = Display::Automatic;
    std::int64_t frames = 0;         // 0: the whole run
    std::string scene = "colouring";  // what to show: "colouring" or "animations"
    std::uint64_t seed = 7;           // the colouring and the sequence
    int width = 1280, height = 720;
    std::filesystem::path assets;     // empty: the bundled assets
    bool help = false;

    // nullopt, with the reason in `error`, for a command line that does not parse.
    [[nodiscard]] static std::optional<DemoOptions> parse(int argc, const char* const* argv, std::string* error);
    [[nodiscard]] static const char* usage();
};

}  // namespace pagepop::demo

#pragma once
#include "content/GeneratedSequenceSource.hpp"
#include "content/SequenceGenerator.hpp"

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>

namespace pagepop::test {

// Test programs read "generated:" frame source specs like the demo and the tools do.
inline const bool kGeneratedSourcesInstalled = (platform::installGeneratedSources(), true);

// Small generated sequences keep the suite quick (it also runs under sanitizers).
inline platform::SequenceOptions smallSequence(platform::Scenario s, std::uint64_t seed, int frames) {
    platform::SequenceOptions o;
    o.scenario = s;
    o.seed = seed;
    o.frames = frames;
    o.size = {640, 360};
    o.pixelsPerMetre = 2000;
    return o;
}

// A fresh folder under the system temp folder, named from `prefix`, removed with the object.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "pagepop-ar-") {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() / (prefix + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace pagepop::test

// The feature cache is a file on disk that may be torn or stale: reading it back must either
// give features the detector can use or refuse it.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <fstream>
#include <string>

#include <opencv2/core.hpp>

#include "platform/tracker/ImageTarget.hpp"

namespace {

pagepop::platform::ImageTarget& target() {
    static pagepop::platform::ImageTarget t(0, "page", cv::Mat(120, 90, CV_8UC3, cv::Scalar(200, 200, 200)), 210);
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One file per fuzzing process, gone when it ends.
    static const struct CacheFile {
        std::string path = "/tmp/pagepop-fuzz-cache-" + std::to_string(::getpid()) + ".target";
        ~CacheFile() { std::remove(path.c_str()); }
    } cacheFile;
    const std::string& file = cacheFile.path;
    // Inputs start after the 4-byte magic, version and hash, which the fuzzer cannot guess.
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        const std::int32_t version = 2;
        out.write("PPTD", 4);
        out.write(reinterpret_cast<const char*>(&version), 4);
        out.write(target().contentHash().data(), 64);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    auto& t = target();
    if (t.readFeatures(file)) {
        if (!t.keypoints().empty() && (t.descriptors().cols != 32 || t.descriptors().rows != int(t.keypoints().size())))
            __builtin_trap();
        for (const auto& k : t.keypoints())
            if (!std::isfinite(k.pt.x) || !std::isfinite(k.pt.y)) __builtin_trap();
    }
    return 0;
}

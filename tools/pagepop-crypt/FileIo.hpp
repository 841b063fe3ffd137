#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace pagepop::tools {

// Whole-file reads and writes for the crypt tool. Errors throw std::runtime_error naming the path.
class FileIo {
public:
    FileIo() = delete;

    [[nodiscard]] static std::vector<std::uint8_t> read(const std::filesystem::path& file);

    // Writes a temporary file beside `file`, flushes it to disk and renames it over `file`, so
    // readers see the old content or the whole new one, never a part; on failure the temporary
    // file is removed and `file` is left as it was.
    static void writeAtomically(const std::filesystem::path& file, std::span<const std::uint8_t> bytes);
};

}  // namespace pagepop::tools

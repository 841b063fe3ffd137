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

    // A saved colouring is a 512 x 512 JPEG of well under a megabyte; a picture to encrypt is
    // no larger than a photo. Anything bigger is refused before it is read.
    static constexpr std::uintmax_t kMaxInputBytes = std::uintmax_t{64} << 20;

    // Regular files only, at most kMaxInputBytes.
    [[nodiscard]] static std::vector<std::uint8_t> read(const std::filesystem::path& file);

    // Replaces `file` in one step (AtomicFile): readers see the old content or the whole new
    // one; nothing is left behind on failure or a kill; the result is readable by its owner
    // only, since it is a child's picture or its encrypted form.
    static void writeAtomically(const std::filesystem::path& file, std::span<const std::uint8_t> bytes);
};

}  // namespace pagepop::tools

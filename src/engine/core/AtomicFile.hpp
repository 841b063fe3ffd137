#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace pagepop::engine {

// Replaces a file's content in one step: the bytes go to a temporary file in the same
// folder, which is flushed to disk and renamed over the file. A reader, a crash, a kill or
// a full disk leaves the old content or the whole new one, never a part of either. On a
// failure the old file stays as it was and no temporary file is left behind; a temporary
// file that a kill left in the short moment before the rename is swept away by the next
// write of the same file. POSIX systems only.
class AtomicFile {
public:
    // The system calls the bytes go through; tests put in one that fails on purpose.
    // Each returns what the system call returns and leaves errno set on failure.
    class Io {
    public:
        virtual ~Io() = default;
        virtual std::ptrdiff_t write(int fd, const void* data, std::size_t size);
        virtual int fsync(int fd);
        virtual int rename(const char* from, const char* to);
        // The real calls.
        [[nodiscard]] static Io& system();
    };

    // Read and write for the owner, nothing for anybody else.
    static constexpr std::filesystem::perms kOwnerOnly =
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

    AtomicFile() = delete;

    // Writes `bytes` as the whole content of `file`, with exactly the permissions `mode`
    // (whatever the old file had). The folder must exist. Throws std::system_error whose
    // what() names the step and the path, and whose code is the system's reason.
    static void write(const std::filesystem::path& file, std::span<const std::uint8_t> bytes,
                      std::filesystem::perms mode = kOwnerOnly, Io& io = Io::system());
    static void write(const std::filesystem::path& file, std::string_view text,
                      std::filesystem::perms mode = kOwnerOnly, Io& io = Io::system());

    // The name prefix of the temporary files written for `file` (".<name>.tmp-").
    [[nodiscard]] static std::string temporaryPrefix(const std::filesystem::path& file);
};

}  // namespace pagepop::engine

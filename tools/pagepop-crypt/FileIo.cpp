/*
 * Loads a whole input file into memory under a size limit and hands finished output to AtomicFile.
 * read() checks kind and size on the descriptor it then reads from, so the checks apply to the
 * same file even if the path is replaced meanwhile. The limit is tested again during the loop,
 * because a file can grow after its size was taken.
 */
#include "FileIo.hpp"

#include "engine/core/AtomicFile.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pagepop::tools {

namespace {

// The error number is a parameter because close() may change errno; callers that close first save
// it beforehand.
[[noreturn]] void failWith(const std::string& what, const std::filesystem::path& file, int error) {
    throw std::runtime_error(what + " " + file.string() + ": " + std::strerror(error));
}

}  // namespace

std::vector<std::uint8_t> FileIo::read(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) failWith("cannot open", file, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        failWith("cannot read", file, error);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw std::runtime_error("cannot read " + file.string() + ": not a regular file");
    }
    if (static_cast<std::uintmax_t>(st.st_size) > kMaxInputBytes) {
        ::close(fd);
        throw std::runtime_error("cannot read " + file.string() + ": larger than " + std::to_string(kMaxInputBytes) +
                                 " bytes");
    }
    std::vector<std::uint8_t> bytes;
    // This only spares reallocations; the loop below reads to the end of the file whatever size
    // was reported.
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    std::uint8_t chunk[1 << 16];
    while (true) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0) break;
        if (n < 0) {
            // A signal interrupted the read before any data came, so it is simply tried again.
            if (errno == EINTR) continue;
            int error = errno;
            ::close(fd);
            failWith("cannot read", file, error);
        }
        if (bytes.size() + static_cast<std::size_t>(n) > kMaxInputBytes) {  // grew while being read
            ::close(fd);
            throw std::runtime_error("cannot read " + file.string() + ": larger than " + std::to_string(kMaxInputBytes) +
                                     " bytes");
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    ::close(fd);
    return bytes;
}

void FileIo::writeAtomically(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
    try {
        engine::AtomicFile::write(file, bytes);
    } catch (const std::system_error& e) {
        // Passes on the message as a plain runtime_error, without the error code. Other exceptions
        // go through unchanged.
        throw std::runtime_error(std::string(e.what()));
    }
}

}  // namespace pagepop::tools

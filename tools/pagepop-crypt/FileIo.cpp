#include "FileIo.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pagepop::tools {

namespace {

[[noreturn]] void failWith(const std::string& what, const std::filesystem::path& file, int error) {
    throw std::runtime_error(what + " " + file.string() + ": " + std::strerror(error));
}

// Closes and removes the temporary file unless the rename went through.
class TempFile {
public:
    explicit TempFile(const std::filesystem::path& target) {
        std::filesystem::path dir = target.parent_path();
        std::string pattern = (dir / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
        fd_ = ::mkstemp(pattern.data());
        if (fd_ < 0) failWith("cannot create a temporary file for", target, errno);
        path_ = pattern;
    }
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    [[nodiscard]] int fd() const { return fd_; }
    [[nodiscard]] const std::string& path() const { return path_; }
    int close() {
        int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }
    void keep() { path_.clear(); }

private:
    int fd_ = -1;
    std::string path_;
};

}  // namespace

std::vector<std::uint8_t> FileIo::read(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) failWith("cannot open", file, errno);
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[1 << 16];
    while (true) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            int error = errno;
            ::close(fd);
            failWith("cannot read", file, error);
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    ::close(fd);
    return bytes;
}

void FileIo::writeAtomically(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
    TempFile temp(file);

    // mkstemp makes the file private; give the result the mode a plain create would.
    mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(temp.fd(), 0666 & ~mask) != 0) failWith("cannot set the mode of", temp.path(), errno);

    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(temp.fd(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            failWith("cannot write", file, errno);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(temp.fd()) != 0) failWith("cannot write", file, errno);
    if (temp.close() != 0) failWith("cannot write", file, errno);
    if (std::rename(temp.path().c_str(), file.c_str()) != 0) failWith("cannot replace", file, errno);
    temp.keep();
}

}  // namespace pagepop::tools

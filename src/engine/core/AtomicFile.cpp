#include "engine/core/AtomicFile.hpp"

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pagepop::engine {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(int error, const char* what, const fs::path& path) {
    throw std::system_error(error, std::generic_category(), std::string(what) + " " + path.string());
}

// As fail, with the reason errno holds now.
[[noreturn]] void failErrno(const char* what, const fs::path& path) { fail(errno, what, path); }

fs::path folderOf(const fs::path& file) {
    fs::path dir = file.parent_path();
    return dir.empty() ? fs::path(".") : dir;
}

std::string randomSuffix() {
    static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 rng{std::random_device{}() ^ (static_cast<std::uint64_t>(::getpid()) << 32)};
    std::string s(10, 'x');
    for (char& c : s) c = kChars[rng() % (sizeof kChars - 1)];
    return s;
}

// The temporary file: unnamed (O_TMPFILE) while it is written, so a kill then leaves
// nothing; named beside the target only for the rename. Removed unless the rename went
// through.
class Temporary {
public:
    Temporary(const fs::path& target, fs::perms mode) : target_(target) {
        const fs::path dir = folderOf(target);
        fd_ = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            const int error = errno;
            // Filesystems without unnamed files: a named one from the start.
            if (error != EOPNOTSUPP && error != EISDIR && error != EINVAL) fail(error, "cannot create a file in", dir);
            std::string pattern = (dir / (AtomicFile::temporaryPrefix(target) + "XXXXXX")).string();
            fd_ = ::mkstemp(pattern.data());
            if (fd_ < 0) failErrno("cannot create a file in", dir);
            path_ = pattern;
        }
        // The exact mode, whatever the umask says.
        if (::fchmod(fd_, static_cast<mode_t>(mode)) != 0) failErrno("cannot set the permissions of", target);
    }
    ~Temporary() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;

    [[nodiscard]] int fd() const { return fd_; }

    // Gives the file a name beside the target (when it has none yet) and closes it.
    const std::string& nameAndClose() {
        if (path_.empty()) {
            const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
            const fs::path dir = folderOf(target_);
            for (int attempt = 0;; ++attempt) {
                std::string candidate = (dir / (AtomicFile::temporaryPrefix(target_) + randomSuffix())).string();
                if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                    path_ = std::move(candidate);
                    break;
                }
                if (errno != EEXIST || attempt > 100) failErrno("cannot write", target_);
            }
        }
        const int rc = ::close(fd_);
        fd_ = -1;
        if (rc != 0) failErrno("cannot write", target_);
        return path_;
    }
    void renamed() { path_.clear(); }

private:
    fs::path target_;
    int fd_ = -1;
    std::string path_;
};

// Temporary files of `file` that a kill left behind, in the moment between naming and
// renaming.
void sweepLeftovers(const fs::path& file) {
    const std::string prefix = AtomicFile::temporaryPrefix(file);
    std::error_code ec;
    for (fs::directory_iterator it(folderOf(file), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(prefix)) ::unlink(it->path().c_str());
    }
}

void syncFolder(const fs::path& dir) {
    // The rename is done; a folder that cannot be flushed (some filesystems refuse) changes
    // nothing about the content, which is already whole on either side of it.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

}  // namespace

std::ptrdiff_t AtomicFile::Io::write(int fd, const void* data, std::size_t size) { return ::write(fd, data, size); }
int AtomicFile::Io::fsync(int fd) { return ::fsync(fd); }
int AtomicFile::Io::rename(const char* from, const char* to) { return std::rename(from, to); }

AtomicFile::Io& AtomicFile::Io::system() {
    static Io io;
    return io;
}

std::string AtomicFile::temporaryPrefix(const fs::path& file) { return "." + file.filename().string() + ".tmp-"; }

void AtomicFile::write(const fs::path& file, std::span<const std::uint8_t> bytes, fs::perms mode, Io& io) {
    if (file.filename().empty()) fail(EISDIR, "cannot write", file);
    Temporary temp(file, mode);
    for (std::size_t done = 0; done < bytes.size();) {
        const std::ptrdiff_t n = io.write(temp.fd(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failErrno("cannot write", file);
        if (n == 0) fail(ENOSPC, "cannot write", file);
        done += static_cast<std::size_t>(n);
    }
    if (io.fsync(temp.fd()) != 0) failErrno("cannot write", file);
    const std::string& named = temp.nameAndClose();
    if (io.rename(named.c_str(), file.c_str()) != 0) failErrno("cannot replace", file);
    temp.renamed();
    syncFolder(folderOf(file));
    sweepLeftovers(file);
}

void AtomicFile::write(const fs::path& file, std::string_view text, fs::perms mode, Io& io) {
    write(file, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), mode, io);
}

}  // namespace pagepop::engine

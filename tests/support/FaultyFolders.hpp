#pragma once
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/fsuid.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pagepop::test {

// The whole content of a file (empty when it cannot be read).
inline std::vector<std::uint8_t> readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The names in a folder, sorted.
inline std::vector<std::string> folderNames(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        out.push_back(it->path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Makes a folder unwritable for the calling thread while it lives: mode 0555, and, when
// running as root (who writes anywhere), this thread's file-system identity becomes an
// unprivileged user. active() says whether creating a file there really fails now.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(std::filesystem::path dir) : dir_(std::move(dir)) {
        ::chmod(dir_.c_str(), 0555);
        if (::geteuid() == 0) {
            ::setfsuid(kNobody);
            ::setfsgid(kNobody);
        }
        const std::string probe = (dir_ / ".probe").string();
        const int fd = ::open(probe.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
        active_ = fd < 0 && errno == EACCES;
        if (fd >= 0) {
            ::close(fd);
            ::unlink(probe.c_str());
        }
    }
    ~ReadOnlyFolder() {
        if (::geteuid() == 0) {
            ::setfsuid(0);
            ::setfsgid(0);
        }
        ::chmod(dir_.c_str(), 0755);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    [[nodiscard]] bool active() const { return active_; }

private:
    static constexpr uid_t kNobody = 65534;
    std::filesystem::path dir_;
    bool active_ = false;
};

// A tiny tmpfs of `kilobytes` mounted on `dir` in a mount namespace of the calling thread's
// own, so nothing outside this thread sees it; the thread goes back to the old namespace
// afterwards. active() is false where the machine does not allow it (no CAP_SYS_ADMIN).
class TinyTmpfs {
public:
    TinyTmpfs(std::filesystem::path dir, int kilobytes) : dir_(std::move(dir)) {
        std::filesystem::create_directories(dir_);
        oldNamespace_ = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
        if (oldNamespace_ < 0) return;
        if (::unshare(CLONE_NEWNS) != 0) return;
        unshared_ = true;
        // Keep the mount from spreading back into the namespace we came from.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
        const std::string options = "size=" + std::to_string(kilobytes) + "k,mode=0755";
        mounted_ = ::mount("tmpfs", dir_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~TinyTmpfs() {
        if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
        if (unshared_) (void)::setns(oldNamespace_, CLONE_NEWNS);
        if (oldNamespace_ >= 0) ::close(oldNamespace_);
    }
    TinyTmpfs(const TinyTmpfs&) = delete;
    TinyTmpfs& operator=(const TinyTmpfs&) = delete;

    [[nodiscard]] bool active() const { return mounted_; }

    // Fills the free space up to about `leaveBytes`.
    void fillLeaving(std::size_t leaveBytes) const {
        const auto space = std::filesystem::space(dir_);
        if (space.available <= leaveBytes) return;
        std::ofstream filler(dir_ / "filler", std::ios::binary);
        const std::vector<char> block(space.available - leaveBytes, 'f');
        filler.write(block.data(), static_cast<std::streamsize>(block.size()));
    }

private:
    std::filesystem::path dir_;
    int oldNamespace_ = -1;
    bool unshared_ = false;
    bool mounted_ = false;
};

}  // namespace pagepop::test

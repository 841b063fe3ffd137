/*
 * Checks that AtomicFile::write either replaces a file completely or leaves the old one untouched,
 * with no temporary file left behind. Failures come from three directions: an Io subclass that
 * fails a chosen step, a real read-only folder or full tmpfs, and a child process killed while it
 * writes. After a failure the tests compare both the bytes of the target and the full listing of
 * its folder, as a stray temporary file shows up only in the listing. Every test works in a folder
 * of its own.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/core/AtomicFile.hpp"
#include "support/FaultyFolders.hpp"

namespace pagepop::engine {
namespace {

namespace fs = std::filesystem;
using test::folderNames;
using test::readBytes;

// Two seeds give contents that differ at every index, so a mix of old and new bytes equals
// neither. The i * 7 part repeats every 256 bytes; the shift adds one more every 2048 bytes, so a
// block written at the wrong place is noticed too. With seed 3, byte 0 is 3 and byte 2048 is 4.
std::vector<std::uint8_t> pattern(std::size_t size, std::uint8_t seed) {
    std::vector<std::uint8_t> out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 11));
    return out;
}

fs::perms modeOf(const fs::path& file) { return fs::status(file).permissions() & fs::perms::mask; }

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        // Two random numbers keep test processes running side by side out of each other's folder.
        dir_ = fs::temp_directory_path() / ("pagepop-atomic-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(dir_);
        file_ = dir_ / "colouring";
    }
    // Write permission comes back first, since entries cannot be removed from a read-only folder.
    // The error_code overload keeps a failed cleanup from throwing.
    void TearDown() override {
        ::chmod(dir_.c_str(), 0755);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // An old file the test expects to survive.
    std::vector<std::uint8_t> writeOld() {
        auto old = pattern(5000, 3);
        AtomicFile::write(file_, old);
        return old;
    }
    fs::path dir_;
    fs::path file_;
};

TEST_F(AtomicFileTest, WritesAndReplacesWithOwnerOnlyPermissions) {
    // With the mask at 0 the process strips no permission bits, so the modes seen below are the
    // ones write() asked for.
    const mode_t oldMask = ::umask(0);
    AtomicFile::write(file_, std::string_view("first"));
    EXPECT_EQ(readBytes(file_), (std::vector<std::uint8_t>{'f', 'i', 'r', 's', 't'}));
    EXPECT_EQ(modeOf(file_), AtomicFile::kOwnerOnly);

    // Widens the mode by hand, so that the next write has something to narrow again.
    fs::permissions(file_, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    const auto big = pattern(300000, 9);
    AtomicFile::write(file_, big);
    EXPECT_EQ(readBytes(file_), big);
    EXPECT_EQ(modeOf(file_), AtomicFile::kOwnerOnly) << "a replaced file does not keep a wider mode";

    const auto shared = AtomicFile::kOwnerOnly | fs::perms::group_read | fs::perms::others_read;
    // Empty content still has to produce a file, here with a mode passed by the caller.
    AtomicFile::write(dir_ / "public.txt", std::string_view(""), shared);
    EXPECT_EQ(modeOf(dir_ / "public.txt"), shared);
    EXPECT_EQ(fs::file_size(dir_ / "public.txt"), 0u);
    ::umask(oldMask);
    EXPECT_EQ(folderNames(dir_), (std::vector<std::string>{"colouring", "public.txt"}));
}

// Fails one step the way a full disk or a broken device does.
class FailingIo : public AtomicFile::Io {
public:
    enum class Step { WriteAfterSomeBytes, WriteReturnsNothing, Fsync, Rename };
    FailingIo(Step step, int error) : step_(step), error_(error) {}

    // For the disk-full step this accepts 4096 bytes in total and then fails. A first request of
    // 100000 bytes is cut to 4096, which the caller sees as a short write, and the following
    // request gets -1. The other steps pass straight through to the real write.
    std::ptrdiff_t write(int fd, const void* data, std::size_t size) override {
        // Zero is not an error code and errno stays as it was, so the writer has to recognise the
        // lack of progress by itself.
        if (step_ == Step::WriteReturnsNothing) return 0;
        if (step_ == Step::WriteAfterSomeBytes) {
            if (written_ >= 4096) return failWith(-1);
            size = std::min<std::size_t>(size, 4096 - written_);
        }
        const auto n = Io::write(fd, data, size);
        if (n > 0) written_ += static_cast<std::size_t>(n);
        return n;
    }
    int fsync(int fd) override { return step_ == Step::Fsync ? static_cast<int>(failWith(-1)) : Io::fsync(fd); }
    int rename(const char* from, const char* to) override {
        return step_ == Step::Rename ? static_cast<int>(failWith(-1)) : Io::rename(from, to);
    }

private:
    // Sets errno just before returning, as a failed system call does, so that nothing in between
    // can overwrite it.
    std::ptrdiff_t failWith(std::ptrdiff_t rc) const {
        errno = error_;
        return rc;
    }
    Step step_;
    int error_;
    // Counts over the life of the object, which is why each case below builds a new FailingIo.
    std::size_t written_ = 0;
};

TEST_F(AtomicFileTest, AFailedStepKeepsTheOldFileAndLeavesNoTemporaryFile) {
    struct Case {
        const char* name;
        FailingIo::Step step;
        int error;
        int expected;
        const char* what;
    };
    // The error column is what the fake puts in errno, and expected is what the caller must
    // receive. They differ for a write that takes nothing: no errno is set, and it is reported as
    // ENOSPC.
    const Case cases[] = {
        {"disk full mid-way", FailingIo::Step::WriteAfterSomeBytes, ENOSPC, ENOSPC, "cannot write"},
        {"write takes nothing", FailingIo::Step::WriteReturnsNothing, 0, ENOSPC, "cannot write"},
        {"flush fails", FailingIo::Step::Fsync, EIO, EIO, "cannot write"},
        {"rename fails", FailingIo::Step::Rename, EXDEV, EXDEV, "cannot replace"},
    };
    const auto old = writeOld();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FailingIo io(c.step, c.error);
        try {
            AtomicFile::write(file_, pattern(100000, 77), AtomicFile::kOwnerOnly, io);
            // Does not end the test, so the checks on the old file below still run.
            ADD_FAILURE() << "no error";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code().value(), c.expected);
            // The message has to name the target the caller passed, not the temporary file that
            // was being written.
            EXPECT_NE(std::string(e.what()).find(std::string(c.what) + " " + file_.string()), std::string::npos) << e.what();
        }
        EXPECT_EQ(readBytes(file_), old);
        EXPECT_EQ(folderNames(dir_), std::vector<std::string>{"colouring"});
    }
}

TEST_F(AtomicFileTest, AMissingFolderIsAnErrorAndCreatesNothing) {
    try {
        AtomicFile::write(dir_ / "nowhere" / "file", std::string_view("x"));
        ADD_FAILURE() << "no error";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), ENOENT);
    }
    EXPECT_TRUE(folderNames(dir_).empty());
}

TEST_F(AtomicFileTest, AReadOnlyFolderKeepsTheOldFile) {
    const auto old = writeOld();
    {
        // The inner block destroys this guard before the checks after it.
        test::ReadOnlyFolder readOnly(dir_);
        // Root, for example, may write to a folder whatever its permission bits say, and then
        // there is nothing to test.
        if (!readOnly.active()) GTEST_SKIP() << "cannot make a folder read-only for this process here";
        try {
            AtomicFile::write(file_, pattern(1000, 1));
            ADD_FAILURE() << "no error";
        } catch (const std::system_error& e) {
            // The old file itself is still writable; the refusal comes from the folder, where a
            // new entry has to be made.
            EXPECT_EQ(e.code().value(), EACCES);
        }
    }
    EXPECT_EQ(readBytes(file_), old);
    EXPECT_EQ(folderNames(dir_), std::vector<std::string>{"colouring"});
}

TEST_F(AtomicFileTest, AFullDiskKeepsTheOldFile) {
    const fs::path mount = dir_ / "small";
    // Being local, the mount object is destroyed before TearDown removes the folder around it.
    test::TinyTmpfs tmpfs(mount, 256);
    if (!tmpfs.active()) GTEST_SKIP() << "cannot mount a tmpfs here";
    const fs::path file = mount / "colouring";
    const auto old = pattern(20000, 5);
    AtomicFile::write(file, old);
    // 16 KiB free is too little for the 200000 new bytes, so the disk fills part of the way
    // through while the 20000 old bytes are still in place.
    tmpfs.fillLeaving(16 * 1024);
    try {
        AtomicFile::write(file, pattern(200000, 6));
        ADD_FAILURE() << "no error";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), ENOSPC);
    }
    EXPECT_EQ(readBytes(file), old);
    EXPECT_EQ(folderNames(mount), (std::vector<std::string>{"colouring", "filler"}));
}

TEST_F(AtomicFileTest, AKilledWriterLeavesTheOldOrTheNewContent) {
    // At 3 MiB a write takes long enough for a kill to land inside it. Neighbouring seeds are
    // enough, as they already make every byte differ.
    const auto a = pattern(3 << 20, 11);
    const auto b = pattern(3 << 20, 12);
    AtomicFile::write(file_, a);
    // A fixed seed gives the same delays on each run, though not the same scheduling.
    std::mt19937 rng(5);
    int sawB = 0;
    for (int round = 0; round < 24; ++round) {
        // The writer says when its first file is in place, and the kill comes at a random moment
        // after that: on a busy machine a fixed delay from the fork may end every round before
        // the first write has even begun.
        int firstWritten[2];
        ASSERT_EQ(::pipe(firstWritten), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child never leaves this block: it loops until it is killed or calls _exit, which
        // skips the destructors and exit handlers it inherited from the test process.
        if (child == 0) {
            ::close(firstWritten[0]);
            // Even turns write b and odd turns write a, so b is in place when the parent is told
            // about the first write.
            for (int i = 0;; ++i) {
                try {
                    AtomicFile::write(file_, i % 2 ? a : b);
                } catch (...) {
                    ::_exit(3);
                }
                if (i == 0) {
                    const char done = 1;
                    if (::write(firstWritten[1], &done, 1) != 1) ::_exit(4);
                    ::close(firstWritten[1]);
                }
            }
        }
        ::close(firstWritten[1]);
        char done = 0;
        // End of file arrives only because the parent has closed its own write end; with that
        // open, a dead writer would leave this read waiting forever.
        const bool wroteOnce = ::read(firstWritten[0], &done, 1) == 1;  // end of file if the writer died
        ::close(firstWritten[0]);
        if (wroteOnce) std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(200, 30000)(rng)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child that left through _exit(3) or _exit(4) was not ended by a signal, so its own
        // failure is not mistaken for the kill.
        ASSERT_TRUE(wroteOnce && WIFSIGNALED(status)) << "the writer failed on its own";
        const auto now = readBytes(file_);
        ASSERT_TRUE(now == a || now == b) << "round " << round << ": a torn file of " << now.size() << " bytes";
        sawB += now == b;
    }
    // Guards the test itself: if the file held a after every kill, the rounds would not show that
    // new content ever arrives.
    EXPECT_GT(sawB, 0) << "no kill came between writing the new content and writing the old again";
    // Whatever a kill left between naming and renaming goes with the next write.
    AtomicFile::write(file_, a);
    EXPECT_EQ(folderNames(dir_), std::vector<std::string>{"colouring"});
}

TEST_F(AtomicFileTest, LeftoversOfAnotherFileAreNotSwept) {
    // Imitates what killed writers leave behind, one file for another target in the same folder
    // and one for file_. Writing file_ must remove the second and keep the first, which may belong
    // to a write still going on.
    const fs::path other = dir_ / (AtomicFile::temporaryPrefix(dir_ / "other") + "abc");
    const fs::path mine = dir_ / (AtomicFile::temporaryPrefix(file_) + "abc");
    AtomicFile::write(other, std::string_view("o"));
    AtomicFile::write(mine, std::string_view("m"));
    AtomicFile::write(file_, std::string_view("new"));
    EXPECT_EQ(folderNames(dir_), (std::vector<std::string>{other.filename().string(), "colouring"}));
}

}  // namespace
}  // namespace pagepop::engine

// Every program, given a bad command line or bad input, ends with a reason and exit 1 or 2:
// never a crash, an uncaught exception, a silent default or a success.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace {

// The programs are looked up beside the test binary itself, so the directory the test is started
// from does not matter. This needs /proc, and read_symlink throws where the link cannot be read.
fs::path program(const std::string& name) { return fs::read_symlink("/proc/self/exe").parent_path() / name; }

// A file that cannot be opened reads as an empty string, so a missing file and an empty one look
// the same to the caller.
std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives each test a folder of its own with good and bad inputs, and runs the programs inside it,
// so the relative names in the argument strings mean files in that folder.
class BadCommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        // The random suffix keeps test processes that run at the same time out of each other's
        // folders; create_directories would not complain about one that already exists.
        dir = fs::temp_directory_path() / ("pagepop-bad-cli-" + std::to_string(std::random_device()()));
        fs::create_directories(dir / "folder");
        // Each of these streams is a temporary that closes at the end of its statement, so the
        // content is on file before a program is started.
        std::ofstream(dir / "junk.png") << "not a picture";
        std::ofstream(dir / "settings.toml") << "[coloring]\npassPhrase = \"p\"\nsaltValue = \"s\"\n";
        std::ofstream(dir / "old.txt") << "old content\n";
        // Three gigabytes that take no disk: a tool must refuse it before reading.
        std::ofstream(dir / "huge.bin").close();
        // resize_file needs an existing file, hence the empty one made first. The shift is done in
        // uintmax_t because 3 << 30 is 3221225472, too large for a 32-bit int.
        fs::resize_file(dir / "huge.bin", std::uintmax_t{3} << 30);
        // A page to track, from the generator.
        const std::string make = "'" + program("pagepop-sequence").string() + "' --frames 2 --size 160x120 --out '" +
                                 (dir / "frames").string() + "' --master '" + (dir / "page.png").string() + "' >/dev/null 2>&1";
        // A fatal failure here makes gtest skip the test body, so no test runs without its page
        // and frames; TearDown still removes the folder.
        ASSERT_EQ(std::system(make.c_str()), 0);
    }
    void TearDown() override {
        // With an error code the removal does not throw, so a leftover folder does not turn a
        // passed test into a failed one.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    // An exitCode of -1 means the shell did not exit normally, which no row expects.
    struct Result {
        int exitCode = -1;
        bool signalled = false;
        std::string out;
        std::string err;
    };
    // Runs one program through the shell and waits for it. `args` is pasted in unquoted, so the
    // shell splits it into words and quotes inside it work as on a terminal; the paths are in
    // single quotes and must not contain one. Input comes from /dev/null, so a program that reads
    // it gets end of file instead of hanging. Both capture files are overwritten by the next call,
    // which is why they are read into the result here.
    Result run(const std::string& name, const std::string& args) const {
        const auto out = dir / "stdout.txt";
        const auto err = dir / "stderr.txt";
        // A fresh home: the app must not make or read a settings file of the machine's.
        const std::string cmd = "cd '" + dir.string() + "' && env -u PAGEPOP_SETTINGS XDG_CONFIG_HOME='" + (dir / "config").string() +
                                "' PAGEPOP_DATA_DIR='" + (dir / "data").string() + "' '" + program(name).string() + "' " + args +
                                " >'" + out.string() + "' 2>'" + err.string() + "' </dev/null";
        const int status = std::system(cmd.c_str());
        Result r;
        // A shell reports a child killed by signal N as exit code 128 + N, so a segmentation fault
        // (11) arrives as 139 and an abort (6) as 134. WIFSIGNALED alone would see only the death
        // of the shell itself.
        r.signalled = WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) > 128);
        r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = slurp(out);
        r.err = slurp(err);
        return r;
    }

    fs::path dir;
};

// One row of the table. `args` is a std::string because a row may be joined from pieces, while
// `reason` is looked for as a substring of standard error.
struct Case {
    const char* tool;
    std::string args;
    int exitCode;
    const char* reason;  // a piece of what the program says
};

// The rows run in order in the one folder that SetUp made, so whatever a run writes is still there
// for the rows after it.
TEST_F(BadCommandLine, EachEndsWithAReasonAndAFailingExitCode) {
    // A complete command line for the tracker, so the option a row appends is the only thing wrong
    // with it.
    const std::string track = "--target page.png --width-mm 148 --source images:frames --out corners.txt";
    const Case cases[] = {
        // pagepop-sequence
        {"pagepop-sequence", "--seed abc --out o", 2, "bad value for --seed"},
        {"pagepop-sequence", "--seed -1 --out o", 2, "--seed"},
        {"pagepop-sequence", "--frames many --out o", 2, "bad value for --frames"},
        {"pagepop-sequence", "--frames 99999999999 --out o", 2, "bad value for --frames"},
        {"pagepop-sequence", "--frames 0 --out o", 2, "bad value for --frames"},
        {"pagepop-sequence", "--hfov wide --out o", 2, "bad value for --hfov"},
        {"pagepop-sequence", "--hfov nan --out o", 2, "bad value for --hfov"},
        {"pagepop-sequence", "--hfov 0 --out o", 2, "bad value for --hfov"},
        {"pagepop-sequence", "--width-mm wide --out o", 2, "bad value for --width-mm"},
        {"pagepop-sequence", "--size 60000x10 --out o", 2, "bad value for --size"},
        {"pagepop-sequence", "--size 640x480junk --out o", 2, "bad value for --size"},
        {"pagepop-sequence", "--frames 2 --out o --truth missing/truth.txt", 2, "does not exist"},
        {"pagepop-sequence", "--out o --target junk.png", 1, "junk.png"},
        {"pagepop-sequence", "--bogus 1 --out o", 2, "unknown option --bogus"},
        {"pagepop-sequence", "--scenario wild --out o", 2, "must be smooth, blur, hard, enter, empty, panin, whip, tilt or dim"},
        {"pagepop-sequence", "--scenario scripted --out o", 2, "bad value for --scenario"},
        {"pagepop-sequence", "--out", 2, "--out needs a value"},
        {"pagepop-sequence", "", 2, "--out is required"},
        // pagepop-track
        {"pagepop-track", "--target page.png --width-mm inf --source images:frames --out c.txt", 2, "bad value for --width-mm"},
        {"pagepop-track", "--target page.png --width-mm 148abc --source images:frames --out c.txt", 2, "bad value for --width-mm"},
        {"pagepop-track", "--target page.png --width-mm 148 --hfov nan --source images:frames --out c.txt", 2, "bad value for --hfov"},
        {"pagepop-track", "--target page.png --width-mm 148 --source 'images:frames/%s.png' --out c.txt", 1, "bad picture pattern"},
        {"pagepop-track", "--target page.png --width-mm 148 --source generated:width=60000 --out c.txt", 1, "width and height"},
        {"pagepop-track", "--target junk.png --width-mm 148 --source images:frames --out c.txt", 1, "junk.png"},
        {"pagepop-track", "--target page.png --width-mm 148 --source images:frames --out missing/c.txt", 2, "does not exist"},
        {"pagepop-track", track + " --colour red", 2, "unknown option --colour"},
        {"pagepop-track", "--target page.png", 2, "is required"},
        {"pagepop-track", "--target page.png --width-mm 148 --source generated:7 --out c.txt", 1,
         "e.g. generated:seed=7,frames=300"},
        // pagepop-pagegen
        {"pagepop-pagegen", "colour --seed abc --out o", 2, "bad value for --seed"},
        {"pagepop-pagegen", "colour --sed 3 --out o", 2, "unknown option --sed"},
        {"pagepop-pagegen", "generate --seed 3", 2, "unknown option --seed"},
        {"pagepop-pagegen", "colour --out o --out p", 2, "given twice"},
        {"pagepop-pagegen", "colour", 2, "--out is required"},
        {"pagepop-pagegen", "paint --out o", 2, "unknown command"},
        {"pagepop-pagegen", "", 2, "a command is required"},
        {"pagepop-pagegen", "--out o", 2, "unknown option --out (the command comes first)"},
        {"pagepop-pagegen", "colour --page folder --out o", 1, "page.json"},
        // pagepop-crypt
        {"pagepop-crypt", "--settings settings.toml encrypt huge.bin out.bin", 1, "larger than"},
        {"pagepop-crypt", "--settings settings.toml encrypt folder out.bin", 1, "not a regular file"},
        {"pagepop-crypt", "--settings folder encrypt junk.png out.bin", 1, "not a file"},
        {"pagepop-crypt", "--settings settings.toml wrap junk.png out.bin", 2, "unknown command"},
        {"pagepop-crypt", "--settings settings.toml encrypt junk.png", 2, "expected a command, IN and OUT"},
        {"pagepop-crypt", "--pass=secret encrypt a b", 2, "unknown option --pass"},
        // pagepop-sample
        {"pagepop-sample", "folder out.mp4 640x480junk", 2, "the size must be"},
        {"pagepop-sample", "folder out.mp4 640x480 forever", 2, "the length must be"},
        {"pagepop-sample", "folder out.mp4 640x480 nan", 2, "the length must be"},
        {"pagepop-sample", "folder", 2, "expected 2 to 4 arguments"},
        {"pagepop-sample", "folder out.mp4 --fast", 2, "unknown option --fast"},
        // pagepop-houseads
        {"pagepop-houseads", "folder other", 2, "expected at most one folder"},
        {"pagepop-houseads", "--out", 2, "unknown option"},
        {"pagepop-houseads", "junk.png/ads", 1, "cannot make the folder"},
        // pagepop-demo
        {"pagepop-demo", "--scene animations --assets folder --frames 1 --out demo", 1, "animations.json"},
        {"pagepop-demo", "--scene dance", 2, "unknown scene"},
        // pagepop
        {"pagepop", "--seconds forever", 2, "--seconds needs a whole number"},
        {"pagepop", "--settings missing.toml --headless --seconds 1", 2, "missing.toml"},
    };
    for (const Case& c : cases) {
        // Names the program and its arguments in each failure message, since all rows share the
        // same expectations below.
        SCOPED_TRACE(std::string(c.tool) + " " + c.args);
        // Without this check a program that was not built would show up as exit code 127 and a
        // missing reason. Being an ASSERT, it ends the whole table.
        ASSERT_TRUE(fs::exists(program(c.tool))) << program(c.tool);
        const Result r = run(c.tool, c.args);
        EXPECT_FALSE(r.signalled) << r.err;
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        // The reason has to be on standard error; the same words on standard output do not count.
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        // The C++ runtime prints these words for an uncaught exception. They are looked for
        // besides the signal, so the message in itself fails the row.
        EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << r.err;
        // Guards the row with --pass=secret: the message may name the option but must not repeat
        // its value.
        EXPECT_EQ(r.err.find("secret"), std::string::npos) << r.err;
    }
}

// Every program answers --help and -h with its usage on standard output and exit 0, and an
// unknown option with the reason and the usage on standard error and exit 2.
TEST_F(BadCommandLine, EachAnswersHelpWithItsUsageAndAnUnknownOptionWithItOnStandardError) {
    // A new program has to be added to this list by hand, or its help and its unknown options go
    // unchecked.
    const char* programs[] = {"pagepop",        "pagepop-demo",    "pagepop-sequence", "pagepop-track",
                              "pagepop-sample", "pagepop-pagegen", "pagepop-houseads", "pagepop-crypt"};
    for (const char* name : programs) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(fs::exists(program(name))) << program(name);
        for (const char* ask : {"--help", "-h"}) {
            const Result r = run(name, ask);
            EXPECT_EQ(r.exitCode, 0) << ask << ": " << r.err;
            // rfind with position 0 can match only at the start, so this asks that the output
            // begins with "usage:" and not merely contains it.
            EXPECT_EQ(r.out.rfind("usage:", 0), 0u) << ask << ": " << r.out;
            EXPECT_EQ(r.err, "") << ask;
        }
        // Asked for among other arguments, help wins and nothing is done.
        const Result among = run(name, "encrypt --help junk.png out.bin");
        // The same words go to every program, though encrypt is a command of pagepop-crypt: help
        // has to win even where the other arguments would be refused.
        EXPECT_EQ(among.exitCode, 0) << among.err;
        EXPECT_FALSE(fs::exists(dir / "out.bin"));
        const Result bad = run(name, "--frobnicate");
        EXPECT_EQ(bad.exitCode, 2) << bad.err;
        EXPECT_NE(bad.err.find("--frobnicate"), std::string::npos) << bad.err;
        EXPECT_NE(bad.err.find("usage:"), std::string::npos) << bad.err;
        // The usage belongs on one stream only: standard output when asked for, standard error
        // after a mistake, so a script reading the output never takes it for a result.
        EXPECT_EQ(bad.out, "");
    }
    // run() points XDG_CONFIG_HOME at this folder, so a settings file written at startup would
    // show up here.
    EXPECT_FALSE(fs::exists(dir / "config")) << "no settings file made for a command line that does nothing";
}

// Uses old.txt, which SetUp filled, as the output, so a tool that opened its output before reading
// all frames would leave it empty or cut short.
TEST_F(BadCommandLine, AFailedRunLeavesTheOldOutputAsItWas) {
    // A damaged frame in the middle: the tracker stops with exit 1 and keeps the old corners.
    std::ofstream(dir / "frames" / "0001.png", std::ios::trunc) << "\x89PNG damaged";
    const Result r = run("pagepop-track", "--target page.png --width-mm 148 --source 'images:frames/%04d.png' --out old.txt");
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("0001.png"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(dir / "old.txt"), "old content\n");
}

// Encrypts the page and decrypts the result. The second run reads what the first wrote, so their
// order matters and a failure of either ends the test.
TEST_F(BadCommandLine, DecryptedAndEncryptedFilesAreTheOwnersOnly) {
    const std::string crypt = "--settings settings.toml ";
    ASSERT_EQ(run("pagepop-crypt", crypt + "encrypt page.png page.enc").exitCode, 0);
    ASSERT_EQ(run("pagepop-crypt", crypt + "decrypt page.enc page.out").exitCode, 0);
    for (const char* name : {"page.enc", "page.out"}) {
        // Masks out the owner's bits: mode 0600 leaves nothing, while 0644 leaves the two read
        // bits 044 and fails.
        const auto perms = fs::status(dir / name).permissions();
        EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none) << name;
    }
    // Nothing but the files asked for is left in the folder.
    for (const auto& e : fs::directory_iterator(dir)) EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos);
}

}  // namespace

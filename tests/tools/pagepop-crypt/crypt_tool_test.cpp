/*
 * Runs the built pagepop-crypt program as a child process and compares its exit code, its output
 * streams and the files it leaves with known test vectors. The fixture makes a fresh temporary
 * folder and loads the vectors before a test starts; the test writes its inputs there, calls run()
 * and reads the results back. Expected plain and cipher bytes come from the first loaded vector
 * set, whose pass phrase and salt reach the tool through the environment or a settings file. The
 * child sees just the environment a test hands over, so variables of the developer's shell cannot
 * change a result.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/CryptoVectors.hpp"

namespace fs = std::filesystem;
using pagepop::test::CryptoVectors;
using pagepop::test::readFileBytes;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The tool is built into the same folder as this test program.
fs::path toolPath() { return fs::read_symlink("/proc/self/exe").parent_path() / "pagepop-crypt"; }

// exitCode stays -1 when the tool could not be started or was ended by a signal, so it cannot be
// mistaken for the 0, 1 or 2 the tests expect.
struct ToolResult {
    int exitCode = -1;
    std::string err;
    std::string out;
};

// A file that cannot be opened reads as an empty string.
std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream is closed at the end of the statement, so the bytes are written out before
// the tool is started. An existing file is truncated first.
void writeBytes(const fs::path& p, const Bytes& b) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

class CryptTool : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes gtest skip the test body, so a missing binary gives this one
        // message instead of a string of failed runs.
        ASSERT_TRUE(fs::exists(toolPath())) << "build pagepop-crypt first: " << toolPath();
        std::string pattern = (fs::temp_directory_path() / "pagepop-crypt-test-XXXXXX").string();
        // mkdtemp replaces the X's inside the string itself, so it needs a writable buffer, and
        // dir_ can be taken from it only after the call has succeeded.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        vectors_ = CryptoVectors::load(PAGEPOP_TEST_DATA "/crypto");
    }
    void TearDown() override {
        // TearDown runs even when SetUp stopped early; dir_ is then still empty and there is no
        // folder to remove.
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    // Runs the tool with exactly `env` as its environment.
    ToolResult run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
        // argStore owns the text and argv only points into it. The pointers are taken once the
        // vector is complete, because a later insert could move the strings and leave them
        // dangling. The same holds for envStore and envp. Both pointer lists must end in a null
        // pointer.
        std::vector<std::string> argStore = {toolPath().string()};
        argStore.insert(argStore.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argStore) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> envStore;
        for (const auto& [k, v] : env) envStore.push_back(k + "=" + v);
        std::vector<char*> envp;
        for (auto& e : envStore) envp.push_back(e.data());
        envp.push_back(nullptr);

        // The captured streams lie outside dir_, so they do not appear in the listings that tests
        // compare through filesIn(). The process id keeps two test programs running at once apart;
        // calls within one program follow each other and may reuse the names.
        fs::path errFile = fs::temp_directory_path() / ("pagepop-crypt-err-" + std::to_string(::getpid()));
        fs::path outFile = fs::temp_directory_path() / ("pagepop-crypt-out-" + std::to_string(::getpid()));
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptors 1 and 2 go to files, not pipes, so the parent can simply wait for the exit
        // and read afterwards; no full pipe can block the child.
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = 0;
        ToolResult r;
        // posix_spawn returns an error number, not -1, when it fails; exitCode then keeps its
        // default.
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        r.err = readText(errFile);
        r.out = readText(outFile);
        fs::remove(errFile);
        fs::remove(outFile);
        return r;
    }

    // The vector set must hold at least one entry, as front() on an empty vector is undefined.
    [[nodiscard]] const CryptoVectors& shipped() const { return vectors_.front(); }
    // Chosen by plaintext length. The reference points into vectors_, so it stays valid for the
    // whole test.
    [[nodiscard]] const CryptoVectors::Message& largest() const {
        return *std::max_element(shipped().messages.begin(), shipped().messages.end(),
                                 [](const auto& a, const auto& b) { return a.plain.size() < b.plain.size(); });
    }
    [[nodiscard]] std::map<std::string, std::string> secretsEnv() const {
        return {{"PAGEPOP_COLORING_PASS_PHRASE", shipped().passPhrase},
                {"PAGEPOP_COLORING_SALT", shipped().saltValue}};
    }
    // Sorted because a directory iterator gives names in no fixed order; without it, comparing two
    // listings could fail by chance. Subfolders are listed by name but not entered.
    [[nodiscard]] std::vector<std::string> filesIn(const fs::path& d) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(d)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
    std::vector<CryptoVectors> vectors_;
};

}  // namespace

TEST_F(CryptTool, EncryptsToTheKnownAnswerAndDecryptsToTheExactPlaintext) {
    const auto& m = largest();
    writeBytes(dir_ / "picture.jpg", m.plain);

    ToolResult enc = run({"encrypt", (dir_ / "picture.jpg").string(), (dir_ / "frog").string()}, secretsEnv());
    ASSERT_EQ(enc.exitCode, 0) << enc.err;
    // Comparing with stored bytes works because the same picture, pass phrase and salt must give
    // the same file each time.
    EXPECT_EQ(readFileBytes(dir_ / "frog"), m.cipher);

    ToolResult dec = run({"decrypt", (dir_ / "frog").string(), (dir_ / "back.jpg").string()}, secretsEnv());
    ASSERT_EQ(dec.exitCode, 0) << dec.err;
    EXPECT_EQ(readFileBytes(dir_ / "back.jpg"), m.plain);  // no zero tail
    EXPECT_EQ(enc.err + dec.err + enc.out + dec.out, "");
    // A temporary file left by either run would show up here as a fourth name.
    EXPECT_EQ(filesIn(dir_), (std::vector<std::string>{"back.jpg", "frog", "picture.jpg"}));
}

TEST_F(CryptTool, SecretsFromSettingsFileAndEnvironmentWins) {
    const auto& m = largest();
    writeBytes(dir_ / "frog", m.cipher);
    std::ofstream(dir_ / "settings.toml") << "[coloring]\npassPhrase = \"" << shipped().passPhrase
                                          << "\"\nsaltValue = \"" << shipped().saltValue << "\"\n";
    // Just the pass phrase is wrong here. The last run below passes the right one in a variable
    // and no salt, so it succeeds only if the variable beats the file and the salt still comes
    // from the file.
    std::ofstream(dir_ / "wrong.toml") << "[coloring]\npassPhrase = \"not-it\"\nsaltValue = \"" << shipped().saltValue
                                       << "\"\n";
    const std::string in = (dir_ / "frog").string();
    const std::string out = (dir_ / "back.jpg").string();

    ToolResult fromFile = run({"--settings", (dir_ / "settings.toml").string(), "decrypt", in, out});
    ASSERT_EQ(fromFile.exitCode, 0) << fromFile.err;
    EXPECT_EQ(readFileBytes(out), m.plain);
    // Without this, a run that wrote nothing would still pass on the picture left by the one
    // before.
    fs::remove(out);

    // No --settings: the app's own settings file, as the app finds it.
    ToolResult appsOwn = run({"decrypt", in, out}, {{"PAGEPOP_SETTINGS", (dir_ / "settings.toml").string()}});
    ASSERT_EQ(appsOwn.exitCode, 0) << appsOwn.err;
    EXPECT_EQ(readFileBytes(out), m.plain);
    fs::remove(out);

    // Also covers the --settings=FILE form and an option placed after the positional arguments.
    ToolResult envWins = run({"decrypt", in, out, "--settings=" + (dir_ / "wrong.toml").string()},
                      {{"PAGEPOP_COLORING_PASS_PHRASE", shipped().passPhrase}});
    ASSERT_EQ(envWins.exitCode, 0) << envWins.err;
    EXPECT_EQ(readFileBytes(out), m.plain);
}

// Every failure: one line on stderr, a non-zero exit, no secret echoed, OUT untouched, no temp left.
TEST_F(CryptTool, FailuresLeaveOutputAloneAndSayWhyOnOneLine) {
    const auto& m = largest();
    writeBytes(dir_ / "frog", m.cipher);
    // One byte short, so the tool has to refuse it by its length, before padding comes into it.
    Bytes truncated(m.cipher.begin(), m.cipher.end() - 1);
    writeBytes(dir_ / "truncated", truncated);
    const Bytes previous = {'o', 'l', 'd'};
    const std::string in = (dir_ / "frog").string();
    const std::string out = (dir_ / "out").string();
    auto wrongPass = secretsEnv();
    wrongPass["PAGEPOP_COLORING_PASS_PHRASE"] = "typed-it-wrong";

    // says is a piece of text looked for in stderr, not the whole message.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        int exitCode;
        const char* says;
    };
    // Code 2 means the command line itself was refused, code 1 that the work failed. The encrypt
    // cases use the cipher file as their picture, since any readable bytes do as plaintext.
    const Case cases[] = {
        {"wrong pass phrase", {"decrypt", in, out}, wrongPass, 1, "invalid padding"},
        {"truncated file", {"decrypt", (dir_ / "truncated").string(), out}, secretsEnv(), 1, "invalid length"},
        {"missing input", {"encrypt", (dir_ / "absent").string(), out}, secretsEnv(), 1, "cannot open"},
        {"no secrets anywhere", {"encrypt", in, out}, {}, 1, "missing setting coloring.passPhrase"},
        {"salt not given", {"encrypt", in, out}, {{"PAGEPOP_COLORING_PASS_PHRASE", "p"}}, 1, "coloring.saltValue"},
        {"settings file missing", {"--settings", (dir_ / "none.toml").string(), "encrypt", in, out}, secretsEnv(), 1,
         "none.toml"},
        {"output folder missing", {"encrypt", in, (dir_ / "no" / "out").string()}, secretsEnv(), 1, "cannot create"},
        {"output is a folder", {"encrypt", in, dir_.string()}, secretsEnv(), 1, "cannot replace"},
        {"unknown command", {"scramble", in, out}, secretsEnv(), 2, "unknown command"},
        {"too few arguments", {"encrypt", in}, secretsEnv(), 2, "expected a command, IN and OUT"},
        {"secret on the command line", {"--pass-phrase=typed-it-wrong", "decrypt", in, out}, secretsEnv(), 2,
         "unknown option --pass-phrase"},
        {"--settings without a file", {"encrypt", in, out, "--settings"}, secretsEnv(), 2, "--settings needs a file"},
    };
    // A bad command line (exit 2) is followed by the usage, as --help prints it.
    const std::string usage = run({"--help"}).out;
    ASSERT_FALSE(usage.empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Restores the old bytes before the listing is taken, so each case starts from the same
        // state and OUT is part of `before`.
        writeBytes(out, previous);
        auto before = filesIn(dir_);
        ToolResult r = run(c.args, c.env);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // The first line with its newline. If there is no newline, find() gives npos, npos + 1
        // wraps to 0 and reason is empty, so the count of one newline below fails.
        const std::string reason = r.err.substr(0, r.err.find('\n') + 1);
        EXPECT_EQ(r.err.substr(reason.size()), c.exitCode == 2 ? usage : "") << r.err;
        EXPECT_EQ(std::count(reason.begin(), reason.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.back(), '\n');
        // The mistyped pass phrase is searched for as well: a wrong secret may be close to the
        // right one.
        for (const auto& secret : {shipped().passPhrase, shipped().saltValue, std::string("typed-it-wrong")}) {
            EXPECT_EQ(r.err.find(secret), std::string::npos) << r.err;
        }
        EXPECT_EQ(readFileBytes(out), previous);
        EXPECT_EQ(filesIn(dir_), before);
    }
}

// The program as a person runs it: `pagepop --headless --script FILE`, its files and exit codes.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <opencv2/imgcodecs.hpp>

#include "app/shell/AppSession.hpp"
#include "app/shell/SceneCatalogue.hpp"
#include "support/ArFixtures.hpp"

namespace pagepop::app {
namespace {

namespace fs = std::filesystem;

fs::path program() { return fs::read_symlink("/proc/self/exe").parent_path() / "pagepop"; }

std::string slurp(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class PagePopProgram : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fs::exists(program())) << "build pagepop first: " << program(); }

    // Runs the program with `args` (no shell words in them) in a fresh home; the exit code.
    int run(const std::string& args) {
        const std::string command = "env -u PAGEPOP_SETTINGS XDG_CONFIG_HOME='" + (dir.path() / "config").string() +
                                    "' PAGEPOP_DATA_DIR='" + (dir.path() / "data").string() + "' '" + program().string() +
                                    "' " + args + " >'" + (dir.path() / "out.txt").string() + "' 2>'" +
                                    (dir.path() / "err.txt").string() + "'";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string err() { return slurp(dir.path() / "err.txt"); }
    fs::path script(const std::string& text) {
        const fs::path file = dir.path() / "session.script";
        std::ofstream(file) << text;
        return file;
    }
    std::string sample() { return "video:" + (SceneCatalogue::defaultAssets() / "sample" / "sample.mp4").string(); }

    test::TempDir dir{"pagepop-program-"};
};

TEST_F(PagePopProgram, AScriptedRunWritesItsShotsAndTheFirstRunsSettings) {
    const fs::path s = script("1.0 shot start\n3.5 shot colouring\n3.6 end\n");
    ASSERT_EQ(run("--headless --source " + sample() + " --script " + s.string() + " --shots " + (dir.path() / "shots").string()),
              AppSession::kExitOk)
        << err();
    for (const char* name : {"start", "colouring"}) {
        const cv::Mat shot = cv::imread((dir.path() / "shots" / (std::string(name) + ".png")).string());
        ASSERT_FALSE(shot.empty()) << name;
        EXPECT_EQ(shot.cols, 1280);
        EXPECT_EQ(shot.rows, 720);
    }
    // The start page's yellow, then the camera picture.
    const cv::Vec3b start = cv::imread((dir.path() / "shots" / "start.png").string()).at<cv::Vec3b>(360, 40);
    EXPECT_EQ(start, cv::Vec3b(90, 214, 250));
    const fs::path settings = dir.path() / "config" / "pagepop" / "settings.toml";
    EXPECT_TRUE(fs::exists(settings));
    EXPECT_NE(err().find("first run: made the settings file " + settings.string()), std::string::npos) << err();
    // The second run finds it.
    ASSERT_EQ(run("--headless --source " + sample() + " --script " + s.string() + " --shots " + (dir.path() / "shots").string()),
              AppSession::kExitOk);
    EXPECT_EQ(err().find("first run"), std::string::npos);
}

TEST_F(PagePopProgram, ExitCodesSayHowItEnded) {
    // A press on something that is not there fails the script, and the run goes on to its end.
    EXPECT_EQ(run("--headless --source " + sample() + " --script " + script("0.5 press NoSuchButton\n1 shot x\n").string() +
                  " --shots " + (dir.path() / "shots").string()),
              AppSession::kExitScriptFailed);
    EXPECT_NE(err().find("script line 1: press: no 'NoSuchButton' on screen"), std::string::npos) << err();
    EXPECT_TRUE(fs::exists(dir.path() / "shots" / "x.png"));

    // A bad settings file: file, line and key, not the value, and no window.
    const fs::path bad = dir.path() / "bad.toml";
    std::ofstream(bad) << "[server]\nmainHost = https://secret-host\n";
    EXPECT_EQ(run("--headless --settings " + bad.string()), AppSession::kExitStartFailed);
    EXPECT_NE(err().find("PagePop cannot start: settings file " + bad.string() + ", line 2, key mainHost"), std::string::npos)
        << err();
    EXPECT_EQ(err().find("secret-host"), std::string::npos);

    EXPECT_EQ(run("--headless --frobnicate"), AppSession::kExitStartFailed);
    EXPECT_NE(err().find("unknown option '--frobnicate'"), std::string::npos);
    EXPECT_EQ(run("--help"), 0);
    EXPECT_NE(slurp(dir.path() / "out.txt").find("--script FILE"), std::string::npos);
}

// Under a display (./pagepop test runs it under a virtual one): the same script in a window,
// at the window's own pace; Escape ends it.
TEST_F(PagePopProgram, InAWindowTheScriptRunsAndEscapeEndsIt) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    const fs::path s = script("1.0 shot start\n1.2 key Escape\n5 shot never\n");
    ASSERT_EQ(run("--window --source " + sample() + " --script " + s.string() + " --shots " + (dir.path() / "shots").string()),
              AppSession::kExitOk)
        << err();
    EXPECT_NE(err().find("PagePop in a window"), std::string::npos) << err();
    EXPECT_NE(err().find("PagePop ends (Escape)"), std::string::npos) << err();
    EXPECT_TRUE(fs::exists(dir.path() / "shots" / "start.png"));
    EXPECT_FALSE(fs::exists(dir.path() / "shots" / "never.png"));
}

}  // namespace
}  // namespace pagepop::app

/*
 * Drives the pagepop-sequence and pagepop-track programs through the shell and checks what they
 * write. One test generates a clip together with its true page corners, tracks the page through
 * the clip and compares the two corner files line by line. The other feeds pictures without the
 * page, then a table of bad arguments. SetUp gives a test its own folder, where run() also puts
 * the captured streams, so a run overwrites those of the run before.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The tools are built into the same folder as this test program.
fs::path tool(const char* name) { return fs::read_symlink("/proc/self/exe").parent_path() / name; }

struct ToolRun {
    int exitCode = -1;
    std::string out, err;
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TrackTool : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        ASSERT_TRUE(fs::exists(tool("pagepop-track"))) << tool("pagepop-track");
        ASSERT_TRUE(fs::exists(tool("pagepop-sequence"))) << tool("pagepop-sequence");
        std::random_device rd;
        // A random number names the folder, so test programs running side by side are unlikely to
        // share one.
        dir = fs::temp_directory_path() / ("pagepop-track-test-" + std::to_string(rd()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        // With an error code, remove_all reports a failed clean-up there instead of throwing out
        // of TearDown.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // The shell splits args at spaces, which is why q() puts quotes round a path. Input comes from
    // /dev/null, so a tool that tries to read gets end of file instead of waiting on the terminal.
    ToolRun run(const fs::path& program, const std::string& args) const {
        const auto out = dir / "stdout.txt", err = dir / "stderr.txt";
        const std::string cmd = "'" + program.string() + "' " + args + " >'" + out.string() + "' 2>'" + err.string() + "' </dev/null";
        // std::system gives a wait status, not an exit code, so it has to be unpacked; anything
        // but a normal exit becomes -1.
        const int status = std::system(cmd.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
    }
    std::string q(const fs::path& p) const { return "'" + (dir / p).string() + "'"; }
};

// A newline at the end of the text adds no empty entry, so a file of twelve lines gives twelve
// strings.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// A generated clip written as a video file, tracked back from the file.
TEST_F(TrackTool, TracksAPageThroughAVideoFile) {
    const ToolRun gen = run(tool("pagepop-sequence"), "--scenario smooth --seed 3 --frames 12 --size 640x360 --out " + q("clip.avi") +
                                                      " --truth " + q("truth.txt") + " --master " + q("page.png"));
    ASSERT_EQ(gen.exitCode, 0) << gen.err;
    // The tracker is given the picture the generator wrote with --master, so both work from the
    // same page.
    const ToolRun r = run(tool("pagepop-track"), "--target " + q("page.png") + " --width-mm 210 --source video:" + (dir / "clip.avi").string() +
                                                 " --hfov 60 --out " + q("corners.txt"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("frames 12, tracked 100.0%"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ms per frame"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("frame 10/12"), std::string::npos) << r.err;

    const auto got = lines(slurp(dir / "corners.txt")), truth = lines(slurp(dir / "truth.txt"));
    // Both counts are fatal checks because the loop uses the index of one list for the other.
    ASSERT_EQ(got.size(), 12u);
    ASSERT_EQ(truth.size(), 12u);
    for (size_t i = 0; i < got.size(); ++i) {
        std::istringstream g(got[i]), t(truth[i]);
        // The greatest corner distance in pixels. A corner found at (101, 52) whose truth is (100,
        // 50) is hypot(1, 2), about 2.24, off and passes the limit of 3. A line saying "lost"
        // fails the first number read.
        double worst = 0;
        for (int k = 0; k < 4; ++k) {
            double gx, gy, tx, ty;
            ASSERT_TRUE(g >> gx >> gy) << got[i];
            ASSERT_TRUE(t >> tx >> ty) << truth[i];
            worst = std::max(worst, std::hypot(gx - tx, gy - ty));
        }
        std::string extra;
        EXPECT_FALSE(g >> extra) << "eight numbers per line: " << got[i];
        EXPECT_LT(worst, 3.0) << "frame " << i;  // the file is JPEG-compressed
    }
}

TEST_F(TrackTool, LostFramesAndBadArguments) {
    // A folder of pictures without the page: every line says lost.
    const ToolRun gen = run(tool("pagepop-sequence"), "--scenario empty --seed 2 --frames 3 --size 320x180 --out " + q("frames"));
    ASSERT_EQ(gen.exitCode, 0) << gen.err;
    // This run is made only for its page.png; the pictures it writes to x are not used.
    const ToolRun other = run(tool("pagepop-sequence"), "--scenario smooth --seed 9 --frames 1 --size 320x180 --out " + q("x") + " --master " + q("page.png"));
    ASSERT_EQ(other.exitCode, 0) << other.err;
    // The principal point is the middle of a 320 x 180 picture counted from pixel centres: (320 -
    // 1) / 2 = 159.5 and (180 - 1) / 2 = 89.5.
    const ToolRun r = run(tool("pagepop-track"), "--target " + q("page.png") + " --width-mm 210 --source images:" + (dir / "frames").string() +
                                                 " --intrinsics 300,300,159.5,89.5 --out " + q("c.txt"));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(lines(slurp(dir / "c.txt")), (std::vector<std::string>{"lost", "lost", "lost"}));
    EXPECT_NE(r.out.find("tracked 0.0%"), std::string::npos) << r.out;

    // page.png exists by now, so in the cases that use it a missing target cannot be the cause of
    // the failure.
    const std::string page = " --target " + q("page.png");
    // Code 2 stands for arguments that are refused, code 1 for a well-formed command whose source
    // or target cannot be used.
    const struct {
        std::string args;
        int code;
        const char* says;
    } cases[] = {
        {page + " --source generated: --out " + q("o.txt"), 2, "usage"},                                      // no width
        {page + " --width-mm 210 --out " + q("o.txt"), 2, "usage"},                                           // no source
        {page + " --width-mm 210 --source generated: --hfov 60 --intrinsics 1,1,1,1 --out " + q("o.txt"), 2, "usage"},
        {page + " --width-mm 210 --source generated: --intrinsics 1,1,1 --out " + q("o.txt"), 2, "fx,fy,cx,cy"},
        {page + " --width-mm abc --source generated: --out " + q("o.txt"), 2, "bad value"},
        {page + " --width-mm 210 --source camera:0 --out " + q("o.txt"), 1, "unknown frame source kind"},
        {" --target " + q("none.png") + " --width-mm 210 --source generated:frames=1 --out " + q("o.txt"), 1, "none.png"},
    };
    for (const auto& c : cases) {
        const ToolRun bad = run(tool("pagepop-track"), c.args);
        EXPECT_EQ(bad.exitCode, c.code) << c.args << "\n" << bad.err;
        EXPECT_NE(bad.err.find(c.says), std::string::npos) << c.args << "\n" << bad.err;
    }
}

}  // namespace

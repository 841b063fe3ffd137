/*
 * Exercises the ways a picture gets picked and loaded, using real files in a temporary folder. The
 * folder chooser is driven directly by calls and button clicks, and the gallery picker hands over
 * to a chooser supplied by the test. The webcam picker delivers its answer through the engine's
 * work queue, so its tests must run frames before they look at the result. Choices arrive in a
 * callback as an optional path, which is empty after a cancel.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/core/Engine.hpp"
#include "engine/core/SceneObject.hpp"
#include "engine/ui/Button.hpp"
#include "platform/picker/ChildProcess.hpp"
#include "platform/picker/DesktopGalleryPicker.hpp"
#include "platform/picker/PictureFolderChooser.hpp"
#include "platform/picker/PictureLoader.hpp"
#include "platform/picker/WebcamCameraPicker.hpp"
#include "support/LogCapture.hpp"

namespace pagepop::platform {

using namespace pagepop::engine;
namespace {

// Encodes a w by h picture as PNG into a folder that must already exist. Red and green follow x
// and y modulo 256, so in a picture 320 wide the red values start again at x = 256.
void writePicture(const std::filesystem::path& p, int w, int h) {
    Texture t(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) t.setPixel(x, y, {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 90, 255});
    const auto bytes = t.encodeToPNG();
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
}

// Gives each test its own folder and Engine. The destructor body deletes the folder while the
// engine still exists, since members are destroyed after it.
class PickerTest : public ::testing::Test {
protected:
    PickerTest() {
        // The process id and the test name keep test programs running at the same time out of each
        // other's folders.
        dir = std::filesystem::temp_directory_path() /
              ("pagepop-pick-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    ~PickerTest() override {
        // The overload with an error code does not throw when a file cannot be removed; an
        // exception leaving a destructor would end the whole test program.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // Runs frames until `done` holds, or 10 s have passed.
    void framesUntil(const bool& done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The flag is held by reference, so a callback that runs inside runFrame ends the loop. A
        // timeout returns without a failure, which is why callers assert on the answer afterwards.
        while (!done && std::chrono::steady_clock::now() < limit) {
            engine.runFrame(0.02f);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    std::filesystem::path dir;
    Engine engine;
};

TEST_F(PickerTest, TheOwnChooserListsThePicturesOfTheFolderAPageAtATime) {
    // Single digits keep the order by name equal to the order by number, so p0.png comes first and
    // p9.png last.
    for (int i = 0; i < 10; ++i) writePicture(dir / ("p" + std::to_string(i) + ".png"), 4, 4);
    std::ofstream(dir / "readme.txt") << "not listed";
    // A folder with a picture's ending must be left out of the list just like the text file, which
    // keeps the count at 10.
    std::filesystem::create_directory(dir / "sub.png");
    std::optional<std::string> chosen;
    int calls = 0;
    auto& chooser = PictureFolderChooser::open(engine, dir, [&](const std::optional<std::string>& p) {
        chosen = p;
        ++calls;
    });
    ASSERT_EQ(chooser.files().size(), 10u);
    EXPECT_EQ(chooser.files().front().filename(), "p0.png");
    chooser.nextPage();
    EXPECT_EQ(chooser.firstShown(), PictureFolderChooser::kPerPage);
    // The second page shows two rows; the third row does nothing.
    chooser.chooseRow(2);
    EXPECT_EQ(calls, 0);
    // A click on the row's button chooses it.
    SceneObject* row = chooser.object().findChild("Picture 1");
    ASSERT_TRUE(row);
    row->getComponent<Button>()->click();
    EXPECT_EQ(calls, 1);
    // Two of ten pictures on the second page means it starts at index 8. Rows count from 0, so
    // "Picture 1" is index 8 + 1 = 9, which is p9.png.
    EXPECT_EQ(chosen, (dir / "p9.png").string());
    chooser.cancel();  // already finished: no second answer
    EXPECT_EQ(calls, 1);
    // The chooser's object is gone from the scene once this frame has run, so the chooser
    // reference must not be used after this point.
    engine.runFrame(0.02f);
    EXPECT_EQ(engine.activeScene().find(PictureFolderChooser::kObjectName), nullptr);
}

TEST_F(PickerTest, CancellingTheOwnChooserAnswersNone) {
    // Starts with a value so that a callback that never ran would be noticed.
    std::optional<std::string> chosen = "untouched";
    auto& chooser = PictureFolderChooser::open(engine, dir, [&](const std::optional<std::string>& p) { chosen = p; });
    EXPECT_TRUE(chooser.files().empty());
    chooser.object().findChild("Cancel")->getComponent<Button>()->click();
    EXPECT_FALSE(chosen.has_value());
}

TEST_F(PickerTest, WithoutADesktopChooserTheGalleryOpensTheOwnOneOnThePicturesFolder) {
    std::filesystem::path openedOn;
    PathCallback answer;
    DesktopGalleryPicker::Options o;
    o.mainQueue = engine.workQueue();
    o.useDesktopChooser = false;
    o.picturesFolder = dir;
    // Stands in for the real chooser: it only keeps the folder and the callback, so the test
    // decides when the answer comes.
    o.ownChooser = [&](const std::filesystem::path& folder, PathCallback done) {
        openedOn = folder;
        answer = std::move(done);
    };
    DesktopGalleryPicker picker(o);
    EXPECT_EQ(picker.checkPermission(false), PickerPermission::Granted);
    std::optional<std::string> got;
    EXPECT_EQ(picker.pickImage([&](const std::optional<std::string>& p) { got = p; }, "", "image/*"),
              PickerPermission::Granted);
    EXPECT_EQ(openedOn, dir);
    ASSERT_TRUE(answer);
    // The picker passes the path on within this call; no frame has to run first.
    answer(std::string("/x.png"));
    EXPECT_EQ(got, "/x.png");
}

TEST_F(PickerTest, TheWebcamPickerWritesAStillOfTheConfiguredCameraAndAnswersOnTheMainThread) {
    std::filesystem::create_directory(dir / "frames");
    writePicture(dir / "frames" / "f0.png", 320, 240);
    writePicture(dir / "frames" / "f1.png", 320, 240);
    WebcamCameraPicker::Options o;
    // This queue carries the answer back to the thread that runs the frames, so without
    // framesUntil the callback would not be seen.
    o.mainQueue = engine.workQueue();
    // The "images:" source makes the camera play the pictures of a folder, so no device is needed.
    o.settings.set("camera.rear.source", "images:" + (dir / "frames").string());
    o.folder = dir;
    o.warmUpFrames = 1;
    WebcamCameraPicker picker(o);
    std::optional<std::string> got;
    bool answered = false;
    std::thread::id answeredOn;
    EXPECT_EQ(picker.takePicture(
                  [&](const std::optional<std::string>& p) {
                      got = p;
                      answered = true;
                      answeredOn = std::this_thread::get_id();
                  },
                  160, true, PreferredCamera::Rear),
              PickerPermission::Granted);
    framesUntil(answered);
    ASSERT_TRUE(got);
    EXPECT_EQ(answeredOn, std::this_thread::get_id());
    EXPECT_EQ(std::filesystem::path(*got).extension(), ".jpg");
    // The photo must not be readable by other users of the machine.
    EXPECT_EQ(std::filesystem::status(*got).permissions() & std::filesystem::perms::others_read,
              std::filesystem::perms::none);
    // A size of 0 does not scale here, so the dimensions checked below are those the picker wrote:
    // 320 x 240 brought down to a longer side of 160 gives 160 x 120.
    auto t = PictureLoader::loadImageAtPath(*got, 0, false, false, false);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->width(), 160);
    EXPECT_EQ(t->height(), 120);
}

TEST_F(PickerTest, TheWebcamPickerRemovesTheFolderItMadeWithThePhotos) {
    std::filesystem::create_directory(dir / "frames");
    writePicture(dir / "frames" / "f0.png", 64, 48);
    // No folder is set in these options, unlike in the test above, so the picker makes one of its
    // own and is responsible for removing it.
    WebcamCameraPicker::Options o;
    o.mainQueue = engine.workQueue();
    o.settings.set("camera.rear.source", "images:" + (dir / "frames").string());
    o.warmUpFrames = 0;
    auto picker = std::make_unique<WebcamCameraPicker>(o);
    std::optional<std::string> got;
    bool answered = false;
    EXPECT_EQ(picker->takePicture(
                  [&](const std::optional<std::string>& p) {
                      got = p;
                      answered = true;
                  },
                  -1, true, PreferredCamera::Rear),
              PickerPermission::Granted);
    framesUntil(answered);
    ASSERT_TRUE(got);
    const auto folder = std::filesystem::path(*got).parent_path();
    ASSERT_TRUE(std::filesystem::is_regular_file(*got));
    // Destroying the picker deletes the photo along with the folder, so a caller has to load or
    // copy the file while the picker is alive.
    picker.reset();
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(PickerTest, TheLoaderScalesTheLongerSideAndRefusesWhatIsNoPictureWithALogLine) {
    writePicture(dir / "tall.png", 100, 1000);
    auto t = PictureLoader::loadImageAtPath((dir / "tall.png").string(), 256, false, true, false);
    ASSERT_TRUE(t);
    // The limit applies to the longer side: 1000 is scaled to 256, and the width of 100 shrinks by
    // the same factor.
    EXPECT_EQ(t->height(), 256);
    EXPECT_TRUE(t->mipmaps());
    // Over a budget of 50,000 pixels: refused from the header alone.
    test::LogCapture log;
    // The budget is compared with the 100,000 pixels of the source, not with the scaled result,
    // which would fit easily.
    EXPECT_FALSE(PictureLoader::loadImageAtPath((dir / "tall.png").string(), 256, false, true, false, 50000));
    EXPECT_TRUE(log.contains(LogKind::Warning, "Picture refused: tall.png announces 100 x 1000 pixels"));
}

TEST(ChildProcessTest, RunsWithoutAShellAndCollectsTheOutput) {
    // The text reaches the program as one plain argument. A shell would have ended the command at
    // the semicolon and replaced $(echo x) with x.
    const auto r = ChildProcess::run({"printf", "%s", "a;b $(echo x)"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "a;b $(echo x)");
    // A program that cannot be found is reported as exit code -1, not as an exception.
    EXPECT_EQ(ChildProcess::run({"no-such-program-here"}).exitCode, -1);
}

}  // namespace
}  // namespace pagepop::platform

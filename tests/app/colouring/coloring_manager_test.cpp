/*
 * Runs a ColoringManager in a small scene and checks what saving and resetting do to the disk, the
 * pop-up and the current item. The fixture puts the secrets into the global settings, builds the
 * manager on an inactive object and activates it once its references are filled in. A test then
 * gives an item a texture and raises its onColored event, which makes it the current item, and
 * saves through the button or saveTexture(). The result is read back from the "ct" folder,
 * decrypted and compared with a fresh JPEG encoding of the same texture.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "support/ColouringRig.hpp"
#include "app/colouring/ColoringManager.hpp"
#include "app/colouring/ColouringSecrets.hpp"
#include "app/colouring/ZendaroHelper.hpp"
#include "app/animation/PopUpManager.hpp"
#include "engine/core/Engine.hpp"
#include "engine/ui/Button.hpp"
#include "engine/ui/UiImage.hpp"
#include "support/FaultyFolders.hpp"
#include "support/LogCapture.hpp"

namespace pagepop::test {

using namespace pagepop::engine;
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The crypt tool test pastes both secrets into a shell command without quotes, so neither may hold
// a space or a character special to the shell.
constexpr const char* kPass = "Pass-Phrase13";
constexpr const char* kSalt = "Salt-Of-Twenty-Three-Ch";

// A 512 x 512 colouring whose pixels depend on `seed`.
std::shared_ptr<Texture> colouring(int seed) {
    auto t = std::make_shared<Texture>(512, 512);
    // The casts wrap modulo 256. With seed 2 the pixel at (300, 100) gets red 150 + 80 = 230,
    // green 50 and blue 100 + 180 = 280, stored as 24. Green does not depend on the seed. The same
    // seed gives the same pixels, so a test can rebuild a texture instead of keeping it.
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x)
            t->setPixel(x, y, Color32{static_cast<std::uint8_t>(x / 2 + seed * 40), static_cast<std::uint8_t>(y / 2),
                                      static_cast<std::uint8_t>((x + y) / 4 + seed * 90), 255});
    return t;
}

// Fails the save's writing the way a full disk does.
class FullDiskIo : public AtomicFile::Io {
public:
    // The first call passes at most 1000 bytes on and reports that short count, so the caller has
    // to come back for the rest and meets the error with part of its data already written. The
    // count is never reset, so one object serves one failing save.
    std::ptrdiff_t write(int fd, const void* data, std::size_t size) override {
        if (written_ > 0) {
            errno = ENOSPC;
            return -1;
        }
        const auto n = Io::write(fd, data, std::min<std::size_t>(size, 1000));
        written_ += n;
        return n;
    }

private:
    std::ptrdiff_t written_ = 0;
};

// A scene with two items, "frog" and "bird" (colouring components that tests colour by
// hand), the reset and save buttons and a pop-up with a "saved" panel.
class ColoringManagerTest : public ColouringTest {
protected:
    void SetUp() override {
        ColouringTest::SetUp();
        // The settings below hold the secrets; the environment would win over them.
        for (const char* name : {ColouringSecrets::kPassPhraseEnv, ColouringSecrets::kSaltValueEnv}) {
            if (const char* v = std::getenv(name)) savedEnv_.emplace_back(name, v);
            ::unsetenv(name);
        }
        // A copy of the global settings is changed and put back, so entries that were already
        // there stay.
        Settings s = Settings::global();
        s.set(ColouringSecrets::kPassPhraseKey, std::string(kPass));
        s.set(ColouringSecrets::kSaltValueKey, std::string(kSalt));
        Settings::setGlobal(s);

        resetButton = &makeButton("ResetButton");
        saveButton = &makeButton("SaveButton");
        SceneObject& popObject = engine.createObject("SavedPopUp");
        pop = &popObject.addComponent<PopUpManager>();
        pop->setup();
        // The frame is looked up after setup() because it has to exist before the panel can be
        // hung under it.
        saved = &popObject.findChild(PopUpManager::kFrameName)->createChild("Saved");
        pop->content = {saved->handle()};
        frog = &item("frog");
        bird = &item("bird");

        SceneObject& o = engine.createObject("ColoringManager");
        // Activation is held back until the fields below are filled in, because the manager checks
        // and uses them when it becomes active. TheResetButtonIsRequired shows what happens when
        // one is missing.
        o.setActive(false);
        manager = &o.addComponent<ColoringManager>();
        manager->resetBtn = resetButton;
        manager->saveBtn = saveButton;
        manager->popUp = pop;
        manager->itemList = {{"frog", frog}, {"bird", bird}};
        o.setActive(true);
        engine.runFrame(kDt);  // the pop-up closes itself
    }

    // Puts back just the variables that were set before the test; a variable that was unset stays
    // unset.
    void TearDown() override {
        for (const auto& [name, value] : savedEnv_) ::setenv(name.c_str(), value.c_str(), 1);
        ColouringTest::TearDown();
    }

    Button& makeButton(const std::string& name) {
        SceneObject& b = engine.createObject(name);
        b.addComponent<UiImage>();
        return b.addComponent<Button>();
    }
    // A colouring component that is never set up: the tests raise its event themselves.
    SwitchTexture& item(const std::string& name) {
        SceneObject& page = engine.createObject(name);
        auto& st = page.addComponent<SwitchTexture>();
        st.setEnabled(false);
        return st;
    }
    // The texture is assigned before the event is raised, so that a listener looking at the item
    // finds the new picture.
    void colour(SwitchTexture& st, int seed) {
        st.guiTexture = colouring(seed);
        st.onColored.raise(st);
    }
    [[nodiscard]] fs::path fileOf(const std::string& name) const { return folder() / "ct" / name; }
    // Gives exactly the bytes that were encrypted, unlike DecryptBytes, whose result ends in a
    // tail of zeros.
    [[nodiscard]] static Bytes decrypt(const Bytes& file) {
        const auto plain = ZendaroHelper::DecryptPlaintext(file, kPass, kSalt);
        return {plain.begin(), plain.end()};
    }
    [[nodiscard]] bool popUpOpen() const { return pop->object().activeSelf(); }
    // Hiding takes several frames, so the engine is run until the object goes inactive, for at
    // most 200 frames or about 3.3 seconds of scene time. A failed ASSERT here leaves this helper
    // only; the calling test goes on.
    void closePopUp() {
        pop->hide();
        for (int i = 0; i < 200 && popUpOpen(); ++i) engine.runFrame(kDt);
        ASSERT_FALSE(popUpOpen());
    }

    static constexpr float kDt = 1.0f / 60.0f;
    Engine engine;
    Button* resetButton = nullptr;
    Button* saveButton = nullptr;
    PopUpManager* pop = nullptr;
    // The one entry of the pop-up's content, so it has index 0.
    SceneObject* saved = nullptr;
    SwitchTexture* frog = nullptr;
    SwitchTexture* bird = nullptr;
    ColoringManager* manager = nullptr;

private:
    std::vector<std::pair<std::string, std::string>> savedEnv_;
};

TEST_F(ColoringManagerTest, OnCreationItKnowsItsFolderAndItems) {
    EXPECT_EQ(manager->savePath, folder().string() + "/ct/");
    // No save has run yet, so the folder must come from the activation in SetUp.
    EXPECT_TRUE(fs::is_directory(folder() / "ct"));
    ASSERT_EQ(manager->itemIdDict.size(), 2u);
    EXPECT_EQ(manager->itemIdDict.at(frog), "frog");
    EXPECT_EQ(manager->itemIdDict.at(bird), "bird");
    EXPECT_EQ(manager->getCurrentActive(), nullptr);
}

TEST_F(ColoringManagerTest, SaveBeforeAnyColouringDoesNothing) {
    saveButton->click();
    EXPECT_TRUE(folderNames(folder() / "ct").empty());
    EXPECT_FALSE(popUpOpen());
}

TEST_F(ColoringManagerTest, SaveWritesTheLastColouringEncryptedUnderTheItemsNameAndOpensContent0) {
    // Both items are coloured, but only the later event counts: the folder must hold "frog" and no
    // "bird".
    colour(*bird, 1);
    colour(*frog, 2);
    EXPECT_EQ(manager->getCurrentActive(), frog);
    fs::path reported;
    manager->onSaved.subscribe([&](const fs::path& p) { reported = p; });
    saveButton->click();

    EXPECT_EQ(folderNames(folder() / "ct"), std::vector<std::string>{"frog"}) << "no extension, no temporary file";
    EXPECT_EQ(reported, fileOf("frog"));
    EXPECT_EQ((fs::status(fileOf("frog")).permissions() & fs::perms::mask), AtomicFile::kOwnerOnly);
    const Bytes file = readBytes(fileOf("frog"));
    const Bytes jpeg = decrypt(file);
    EXPECT_EQ(jpeg, frog->guiTexture->encodeToJPG(75));
    // Padding adds 1 to 16 bytes and nothing else is stored. A JPEG of 1605 bytes gives 16 * (100
    // + 1) = 1616, and one of 1600 bytes also gives 1616, since a full last block gets a whole
    // block of padding.
    EXPECT_EQ(file.size(), 16 * (jpeg.size() / 16 + 1));
    const auto padded = ZendaroHelper::DecryptBytes(file, kPass, kSalt);
    const auto picture = Texture::loadImage(padded);
    ASSERT_TRUE(picture) << "the zero tail after the JPEG's end does not matter";
    EXPECT_EQ(picture->width(), 512);
    EXPECT_EQ(picture->height(), 512);
    // JPEG is lossy, hence the tolerance. The point lies well away from the lines where the red
    // and blue gradients wrap from 255 to 0, around which the compression would smear the values.
    const Color32 a = picture->getPixel(300, 100), b = frog->guiTexture->getPixel(300, 100);
    EXPECT_NEAR(a.r, b.r, 12);
    EXPECT_NEAR(a.g, b.g, 12);
    EXPECT_NEAR(a.b, b.b, 12);

    EXPECT_TRUE(popUpOpen());
    EXPECT_TRUE(saved->activeSelf());
}

TEST_F(ColoringManagerTest, TheSavedFileDecryptsWithTheCryptTool) {
    // The tool is expected beside the running test binary, which Linux names through this link.
    const fs::path tool = fs::read_symlink("/proc/self/exe").parent_path() / "pagepop-crypt";
    ASSERT_TRUE(fs::exists(tool)) << "build pagepop-crypt first: " << tool;
    colour(*frog, 3);
    ASSERT_TRUE(manager->saveTexture());
    const fs::path out = folder() / "frog.jpg";
    // With env -i the tool sees these two variables and nothing else, so it can't pick up secrets
    // from the surroundings. The single quotes let the paths contain spaces.
    const std::string command = std::string("env -i PAGEPOP_COLORING_PASS_PHRASE=") + kPass +
                                " PAGEPOP_COLORING_SALT=" + kSalt + " '" + tool.string() + "' decrypt '" +
                                fileOf("frog").string() + "' '" + out.string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(readBytes(out), frog->guiTexture->encodeToJPG(75));
}

TEST_F(ColoringManagerTest, SavingAgainReplacesTheFile) {
    colour(*frog, 1);
    manager->saveTexture();
    // Closed here so that the open pop-up at the end can only come from the second save.
    closePopUp();
    colour(*frog, 2);
    saveButton->click();
    EXPECT_EQ(decrypt(readBytes(fileOf("frog"))), colouring(2)->encodeToJPG(75));
    EXPECT_EQ(folderNames(folder() / "ct"), std::vector<std::string>{"frog"});
    EXPECT_TRUE(popUpOpen());
}

TEST_F(ColoringManagerTest, ResetForgetsTheItemAndReturnsEveryItemToScanning) {
    colour(*frog, 1);
    // The flags are set by hand on both items, though only the frog was coloured, to show that a
    // reset goes through the whole list and not just the current item.
    frog->isCapture = bird->isCapture = true;
    frog->isShow = true;
    resetButton->click();
    EXPECT_EQ(manager->getCurrentActive(), nullptr);
    EXPECT_FALSE(frog->isCapture);
    EXPECT_FALSE(frog->isShow);
    EXPECT_FALSE(bird->isCapture);
    manager->saveTexture();
    EXPECT_TRUE(folderNames(folder() / "ct").empty()) << "nothing to save until an item is coloured again";

    // An item's own reset leaves the manager's choice and the item's colouring alone.
    colour(*bird, 4);
    bird->resetClick();
    EXPECT_EQ(manager->getCurrentActive(), bird);
    EXPECT_TRUE(manager->saveTexture());
    EXPECT_EQ(decrypt(readBytes(fileOf("bird"))), colouring(4)->encodeToJPG(75));
}

TEST_F(ColoringManagerTest, WhileDisabledColouredEventsAreNotHeard) {
    colour(*frog, 1);
    manager->setEnabled(false);
    colour(*bird, 2);
    EXPECT_EQ(manager->getCurrentActive(), frog);
    manager->setEnabled(true);
    colour(*bird, 3);
    EXPECT_EQ(manager->getCurrentActive(), bird);
    // Disabling must drop the subscription. If it stayed, enabling again would add a second one
    // and each event would be handled twice.
    EXPECT_EQ(bird->onColored.size(), 1u) << "one subscription per enabling";
}

// Every way a write can fail keeps the previous file byte for byte, leaves no temporary
// file, writes an error line and opens no pop-up.
TEST_F(ColoringManagerTest, AFailedSaveKeepsThePreviousFileAndOpensNoPopUp) {
    enum class Fault { ReadOnlyFolder, InjectedFullDisk, TinyFilesystem };
    for (Fault fault : {Fault::ReadOnlyFolder, Fault::InjectedFullDisk, Fault::TinyFilesystem}) {
        SCOPED_TRACE(static_cast<int>(fault));
        std::unique_ptr<TinyTmpfs> tmpfs;
        if (fault == Fault::TinyFilesystem) {
            // Declared outside the if, so the small filesystem stays in place until the end of
            // this round.
            tmpfs = std::make_unique<TinyTmpfs>(folder() / "ct", 1024);
            if (!tmpfs->active()) {
                std::cout << "no tmpfs can be mounted here; the full filesystem case is not run\n";
                continue;
            }
        }
        // The good file is saved anew in each round, after any mount, so that it lies in the very
        // folder the failing save will write to.
        colour(*frog, 1);
        ASSERT_TRUE(manager->saveTexture());
        closePopUp();
        const Bytes previous = readBytes(fileOf("frog"));
        ASSERT_FALSE(previous.empty());
        // A different seed, so that any byte of the new picture reaching the file would show up in
        // the comparison.
        colour(*frog, 2);

        LogCapture log;
        FullDiskIo fullDisk;
        bool saveFailed = false;
        if (fault == Fault::ReadOnlyFolder) {
            // Lives for this block only, so the folder is examined after the restriction has
            // ended.
            ReadOnlyFolder readOnly(folder() / "ct");
            if (!readOnly.active()) {
                std::cout << "no folder can be made read-only here; that case is not run\n";
                continue;
            }
            saveFailed = !manager->saveTexture();
        } else if (fault == Fault::InjectedFullDisk) {
            manager->setFileIo(&fullDisk);
            saveFailed = !manager->saveTexture();
            // Takes the local object out of the manager before it goes out of scope. The next
            // round relies on null bringing back ordinary writing, as its first save must succeed.
            manager->setFileIo(nullptr);
        } else {
            // Leaves room for half a picture: if the previous file has 40000 bytes, 20000 stay
            // free, too few for a new file beside the old one.
            tmpfs->fillLeaving(previous.size() / 2);
            saveButton->click();
            // The click's outcome is not read, so this case is judged by the log, pop-up and file
            // checks below.
            saveFailed = true;
        }
        EXPECT_TRUE(saveFailed);
        EXPECT_TRUE(log.contains(LogKind::Error, "Saving the colouring of 'frog' failed"));
        EXPECT_FALSE(popUpOpen());
        EXPECT_FALSE(saved->activeSelf());
        EXPECT_EQ(readBytes(fileOf("frog")), previous);
        std::vector<std::string> names = folderNames(folder() / "ct");
        // The file that uses up the space lies in the same folder and is no leftover of the save.
        std::erase(names, "filler");
        EXPECT_EQ(names, std::vector<std::string>{"frog"});
    }
}

TEST_F(ColoringManagerTest, AKilledSaveLeavesTheOldOrTheNewFile) {
    colour(*frog, 1);
    ASSERT_TRUE(manager->saveTexture());
    const Bytes first = readBytes(fileOf("frog"));
    colour(*frog, 2);
    // One save is timed to scale the delays before the kills.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(manager->saveTexture());
    const double saveUs = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started).count();
    const Bytes second = readBytes(fileOf("frog"));
    // Built before the fork, so that the child spends its time saving and not drawing.
    const std::shared_ptr<Texture> textures[] = {colouring(1), colouring(2)};
    int sawEach[2] = {0, 0};
    // Even rounds wait for one finished save and odd rounds for two; round / 2 then picks a delay
    // of 0 to 5 fifths of a save. Round 7 waits for two saves and 3/5 of a third.
    for (int round = 0; round < 12; ++round) {
        // The saving process says when each save is in place. Each kill comes one or two saves
        // in (the file holds the first or the second colouring then) and a part of a save more,
        // from none to a whole one, so that kills land in every step of the next save. Counted
        // in saves, not in time: on a busy machine the saves of the child are no measure of the
        // one timed here.
        int saved[2];
        ASSERT_EQ(::pipe(saved), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(saved[0]);
            for (int i = 0;; ++i) {
                // Set without raising the event: the item is already current, and saving reads its
                // texture at that moment. The fork gave the child its own memory, so the parent's
                // item is unchanged.
                frog->guiTexture = textures[i % 2];
                // _exit skips the cleanup and the buffered output the child inherited, which
                // belong to the parent's test run.
                if (!manager->saveTexture()) ::_exit(3);
                const char done = 1;
                if (::write(saved[1], &done, 1) != 1) ::_exit(4);
            }
        }
        ::close(saved[1]);
        // The parent has closed its own writing end by now. Otherwise read() would wait forever
        // after the child's death instead of reporting the end of the file.
        bool reported = true;
        for (int n = 0; n < 1 + round % 2 && reported; ++n) {
            char done = 0;
            reported = ::read(saved[0], &done, 1) == 1;  // end of file if the child died
        }
        if (reported) ::usleep(static_cast<useconds_t>(saveUs * (round / 2) / 5.0));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(saved[0]);
        // A child that left through _exit was not ended by a signal, so its own failures are told
        // apart from the kill.
        ASSERT_TRUE(reported && WIFSIGNALED(status)) << "the saving process failed on its own";
        const Bytes now = readBytes(fileOf("frog"));
        ASSERT_TRUE(now == first || now == second) << "round " << round << ": a torn file of " << now.size() << " bytes";
        // The comparison serves as the index: 0 counts the first colouring, 1 the second.
        ++sawEach[now == second];
    }
    // Both contents must turn up, or the kills would have tested one direction of replacement
    // only.
    EXPECT_GT(sawEach[0], 0);
    EXPECT_GT(sawEach[1], 0);
}

TEST_F(ColoringManagerTest, AnItemNameThatIsNotAPlainFileNameIsRefused) {
    for (const char* name : {"../frog", "a/b", "..", ".", ""}) {
        SCOPED_TRACE(name);
        // Saving takes the file name from this map, so changing the entry is enough to try a bad
        // name.
        manager->itemIdDict[frog] = name;
        colour(*frog, 1);
        LogCapture log;
        EXPECT_FALSE(manager->saveTexture());
        EXPECT_TRUE(log.contains(LogKind::Error, "not a plain file name"));
        EXPECT_FALSE(popUpOpen());
    }
    EXPECT_TRUE(folderNames(folder() / "ct").empty());
    // This is where "../frog" would have landed, one level above "ct".
    EXPECT_FALSE(fs::exists(folder() / "frog"));
    EXPECT_TRUE(ColoringManager::isPlainFileName("frog.v2"));
}

TEST_F(ColoringManagerTest, WithoutThePassPhraseNothingIsSaved) {
    Settings s;
    // The manager is already active with the secrets in place. Emptying the settings now must
    // still stop the save, so they are read at saving time. SetUp has cleared the environment
    // variables, which could otherwise fill in.
    Settings::setGlobal(s);
    colour(*frog, 1);
    LogCapture log;
    EXPECT_FALSE(manager->saveTexture());
    EXPECT_TRUE(log.contains(LogKind::Error, ColouringSecrets::kPassPhraseKey));
    EXPECT_FALSE(log.contains(LogKind::Error, kSalt));
    EXPECT_FALSE(popUpOpen());
    EXPECT_TRUE(folderNames(folder() / "ct").empty());
}

TEST_F(ColoringManagerTest, TheResetButtonIsRequired) {
    SceneObject& o = engine.createObject("Broken");
    o.setActive(false);
    o.addComponent<ColoringManager>();
    LogCapture log;
    // The exception does not reach this call: it is caught on the way and logged, which is why the
    // log is checked.
    o.setActive(true);
    EXPECT_TRUE(log.contains(LogKind::Exception, "resetBtn"));
}

}  // namespace
}  // namespace pagepop::test

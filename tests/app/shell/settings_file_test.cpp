/*
 * Checks the life of the settings file: where it is looked for, how the first run makes it from
 * the example, and how a bad one is reported. The first test runs the real chain, in which
 * makeIfMissing writes the file, load reads it and ColouringSecrets takes its values from the
 * result. Files are written in a temporary folder, while the location test changes the process
 * environment and puts it back.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/colouring/ColouringSecrets.hpp"
#include "app/shell/SceneCatalogue.hpp"
#include "app/shell/SettingsFile.hpp"
#include "support/ArFixtures.hpp"

namespace pagepop::app {

using namespace pagepop::engine;
namespace {

namespace fs = std::filesystem;

// Gives an empty string when the file cannot be opened, so a missing file shows up as a failed
// text comparison and not as an exception.
std::string slurp(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

fs::path example() { return SceneCatalogue::defaultAssets() / "settings.example.toml"; }

class SettingsFileTest : public ::testing::Test {
protected:
    // The test framework builds a new fixture object for each test, so no test sees files written
    // by another.
    test::TempDir dir{"pagepop-settings-"};
};

TEST_F(SettingsFileTest, FirstRunMakesAPrivateFileWithFreshSecretsAndLaterRunsKeepIt) {
    // The two folders in between are not made here, so makeIfMissing has to create them along with
    // the file.
    const fs::path file = dir.path() / "config" / "pagepop" / "settings.toml";
    ASSERT_TRUE(SettingsFile::makeIfMissing(file, example()));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits from st_mode and leaves the permissions: read and write
    // for the owner, nothing for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const Settings s = SettingsFile::load(file);
    const ColouringSecrets secrets = ColouringSecrets::fromSettings(s);
    EXPECT_EQ(secrets.coloringPassPhrase.size(), SettingsFile::kPassPhraseLength);
    EXPECT_EQ(secrets.coloringSaltValue.size(), SettingsFile::kSaltLength);
    // The rest of the example, comments included, comes along.
    const std::string text = slurp(file);
    EXPECT_NE(text.find("# Pass phrase and salt"), std::string::npos);
    EXPECT_EQ(s.numberOr("camera.maxZoom", 0), 4);
    // The folder beside the example is still found from the new place.
    EXPECT_EQ(fs::path(s.stringOr("ads.houseAdsFolder", "")), (example().parent_path() / "ads").lexically_normal());

    // Another install gets other secrets; an existing file is never replaced.
    const fs::path other = dir.path() / "other.toml";
    ASSERT_TRUE(SettingsFile::makeIfMissing(other, example()));
    EXPECT_NE(ColouringSecrets::fromSettings(SettingsFile::load(other)).coloringPassPhrase, secrets.coloringPassPhrase);
    // A false result means the file was already there. The text comparison that follows proves
    // that its secrets were not drawn again, not even under the same return value.
    EXPECT_FALSE(SettingsFile::makeIfMissing(file, example()));
    EXPECT_EQ(slurp(file), text);
}

TEST_F(SettingsFileTest, AMissingExampleIsAClearError) {
    try {
        (void)SettingsFile::makeIfMissing(dir.path() / "s.toml", dir.path() / "nope.toml");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("nope.toml"), std::string::npos);
    }
    // The failed attempt must not leave an empty or partial file, which a later run would take for
    // an existing one and keep.
    EXPECT_FALSE(fs::exists(dir.path() / "s.toml"));
}

TEST_F(SettingsFileTest, ABadFileNamesFileLineAndKeyButNeverTheValue) {
    struct Case {
        const char* text;
        int line;
        const char* key;  // "" when the line names none
    };
    // Each text carries a recognisable value that the message must not repeat, even when that
    // value is itself the fault. The last case has no key at all, so its whole line counts as a
    // value and the message can give just the file and line.
    const Case cases[] = {
        {"[server]\noperatorPassword = hunter2secret\n", 2, "operatorPassword"},
        {"[server]\nauthKey = \"hunter2secret\n", 2, "authKey"},
        {"[camera]\ntype = \"hunter2secret\"\n", 2, "camera.type"},
        {"[coloring]\npassPhrase = 1234567\n", 2, "coloring.passPhrase"},
        {"[camera]\nautoStart = 1\n", 2, "camera.autoStart"},
        {"# fine\n[server\nmainHost = \"x\"\n", 2, "[server"},
        {"hunter2secret\n", 1, ""},
    };
    for (const Case& c : cases) {
        const fs::path file = dir.path() / "bad.toml";
        // Truncates what the previous case wrote and closes at the end of the statement, before
        // load opens the same path.
        std::ofstream(file) << c.text;
        try {
            (void)SettingsFile::load(file);
            ADD_FAILURE() << c.text;
        } catch (const SettingsError& e) {
            const std::string msg = e.what();
            EXPECT_NE(msg.find(file.string()), std::string::npos) << msg;
            EXPECT_NE(msg.find("line " + std::to_string(c.line)), std::string::npos) << msg;
            EXPECT_EQ(e.line, c.line) << msg;
            if (*c.key) {
                EXPECT_NE(msg.find(c.key), std::string::npos) << msg;
            }
            EXPECT_EQ(msg.find("hunter2"), std::string::npos) << msg;
            EXPECT_EQ(msg.find("1234567"), std::string::npos) << msg;
        }
    }
}

TEST_F(SettingsFileTest, LocationFollowsTheOptionTheVariableThenXdg) {
    const char* saved[] = {std::getenv("PAGEPOP_SETTINGS"), std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")};
    // The values are copied because setenv may invalidate the pointers that getenv returned. After
    // this, saved serves just to tell a variable that was unset from one that was empty.
    const std::string keep[] = {saved[0] ? saved[0] : "", saved[1] ? saved[1] : "", saved[2] ? saved[2] : ""};
    ::setenv("PAGEPOP_SETTINGS", "/etc/pp.toml", 1);
    ::setenv("XDG_CONFIG_HOME", "/xdg", 1);
    ::setenv("HOME", "/home/child", 1);
    // The checks use EXPECT so that a failure still reaches the restoring loop; an ASSERT would
    // return early and leave the changed environment to later tests in the process.
    EXPECT_EQ(SettingsFile::locate("given.toml"), fs::path("given.toml"));
    EXPECT_EQ(SettingsFile::locate(), fs::path("/etc/pp.toml"));
    ::unsetenv("PAGEPOP_SETTINGS");
    EXPECT_EQ(SettingsFile::locate(), fs::path("/xdg/pagepop/settings.toml"));
    ::setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored, as the XDG rules say
    EXPECT_EQ(SettingsFile::locate(), fs::path("/home/child/.config/pagepop/settings.toml"));
    const char* names[] = {"PAGEPOP_SETTINGS", "XDG_CONFIG_HOME", "HOME"};
    for (int i = 0; i < 3; ++i) {
        // A variable that was unset at the start is removed again, since setting it to an empty
        // string would not be the same state.
        if (saved[i])
            ::setenv(names[i], keep[i].c_str(), 1);
        else
            ::unsetenv(names[i]);
    }
}

}  // namespace
}  // namespace pagepop::app

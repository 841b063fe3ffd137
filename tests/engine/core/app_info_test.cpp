/*
 * Checks where AppInfo gets its facts: the environment, the global Settings, or values pinned by a
 * test. A test installs its own Settings globally, asks AppInfo, and compares the answer.
 * Settings, pins and environment variables are shared by the whole process, so the fixture and
 * ScopedEnv put them back when a test or a case ends, even after a failed expectation.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/core/AppInfo.hpp"
#include "engine/core/Settings.hpp"

namespace pagepop::engine {
namespace {

namespace fs = std::filesystem;

// Sets or clears an environment variable for one test and puts it back afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // Copied into a string, because a later setenv may overwrite or free the storage getenv
        // points to.
        if (const char* old = std::getenv(name)) old_ = old;
        // Null removes the variable, while "" sets it to an empty value; the table below needs
        // both.
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

class AppFacts : public ::testing::Test {
protected:
    fs::path base = fs::temp_directory_path() / ("pagepop_appinfo_" + std::to_string(::getpid()));
    // Taken while the fixture is constructed, before the test body can replace the global
    // settings.
    Settings saved = Settings::global();
    void TearDown() override {
        Settings::setGlobal(saved);
        AppInfo::unpin();
        fs::remove_all(base);
    }
};

TEST_F(AppFacts, DataFolderPrecedence) {
    struct Case {
        const char* dataDir;
        const char* setting;
        const char* xdg;
        const char* home;
        const char* expected;  // relative to base
    };
    // Each of the first four rows takes away the source that won before it. The last one shows
    // that an empty variable counts as unset and a relative XDG path is passed over, so HOME
    // decides.
    const Case cases[] = {
        {"env", "setting", "xdg", "home", "env"},
        {nullptr, "setting", "xdg", "home", "setting"},
        {nullptr, nullptr, "xdg", "home", "xdg/pagepop"},
        {nullptr, nullptr, nullptr, "home", "home/.local/share/pagepop"},
        {"", nullptr, "relative-xdg-is-ignored", "home", "home/.local/share/pagepop"},
    };
    for (const Case& c : cases) {
        auto abs = [&](const char* p) -> std::optional<std::string> {
            if (!p) return std::nullopt;
            // These two must reach AppInfo unchanged; joining them to base would turn them into
            // valid absolute paths.
            if (*p == 0 || std::string(p).starts_with("relative")) return std::string(p);
            return (base / p).string();
        };
        const auto dataDir = abs(c.dataDir), xdg = abs(c.xdg), home = abs(c.home), setting = abs(c.setting);
        ScopedEnv e1("PAGEPOP_DATA_DIR", dataDir ? dataDir->c_str() : nullptr);
        ScopedEnv e2("XDG_DATA_HOME", xdg ? xdg->c_str() : nullptr);
        ScopedEnv e3("HOME", home ? home->c_str() : nullptr);
        Settings s;
        if (setting) s.set("app.dataFolder", *setting);
        Settings::setGlobal(s);
        const fs::path folder = AppInfo::dataFolder();
        EXPECT_EQ(folder, base / c.expected);
        // The test makes no folder itself, so dataFolder() has to create it along with its
        // parents.
        EXPECT_TRUE(fs::is_directory(folder)) << folder;
    }
}

TEST_F(AppFacts, SettingsAndPinsOverrideDetection) {
    Settings s;
    s.set("app.platform", std::string("Android"));
    s.set("app.developmentBuild", true);
    s.set("app.bundleIdentifier", std::string("org.example.colour"));
    Settings::setGlobal(s);
    EXPECT_EQ(AppInfo::platform(), Platform::Android);
    EXPECT_TRUE(AppInfo::isDevelopmentBuild());
    EXPECT_EQ(AppInfo::bundleIdentifier(), "org.example.colour");
    EXPECT_FALSE(AppInfo::version().empty());
    EXPECT_FALSE(AppInfo::deviceModel().empty());

    // Pins win over the settings field by field.
    AppInfo::pin({.platform = Platform::IOS, .developmentBuild = false, .deviceModel = "iPhone12,1"});
    EXPECT_EQ(AppInfo::platform(), Platform::IOS);
    EXPECT_FALSE(AppInfo::isDevelopmentBuild());
    EXPECT_EQ(AppInfo::deviceModel(), "iPhone12,1");
    EXPECT_EQ(AppInfo::bundleIdentifier(), "org.example.colour");  // not pinned
    AppInfo::unpin();
    // The settings stayed in place under the pins and show again.
    EXPECT_EQ(AppInfo::platform(), Platform::Android);
}

}  // namespace
}  // namespace pagepop::engine

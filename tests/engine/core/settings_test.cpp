#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "engine/core/Settings.hpp"

using pagepop::Settings;

TEST(Settings, ReadsDottedKeysAndEnvironmentWins) {
    auto s = Settings::fromString("[net]\nmainHost = \"https://a.example\"\nport = 8080\nsecure = true\n");
    EXPECT_EQ(s.string("net.mainHost"), "https://a.example");
    EXPECT_EQ(s.number("net.port"), 8080.0);  // integers read as numbers
    EXPECT_EQ(s.boolean("net.secure"), true);
    EXPECT_FALSE(s.string("net.missing"));

    ::setenv("PAGEPOP_TEST_HOST", "http://127.0.0.1:9", 1);
    EXPECT_EQ(s.string("net.mainHost", "PAGEPOP_TEST_HOST"), "http://127.0.0.1:9");
    ::setenv("PAGEPOP_TEST_HOST", "", 1);  // empty means unset
    EXPECT_EQ(s.string("net.mainHost", "PAGEPOP_TEST_HOST"), "https://a.example");
    ::unsetenv("PAGEPOP_TEST_HOST");
}

TEST(Settings, RequireNamesKeyAndVariableButNotValues) {
    Settings s;
    try {
        (void)s.require("coloring.passPhrase", "PAGEPOP_COLORING_PASS_PHRASE");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("coloring.passPhrase"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("PAGEPOP_COLORING_PASS_PHRASE"), std::string::npos);
    }
}

TEST(Settings, BadFileNamesFileNotContents) {
    auto path = std::filesystem::temp_directory_path() / "pagepop_bad_settings.toml";
    std::ofstream(path) << "secret = \"hunter2\"\nbroken = = 1\n";
    try {
        (void)Settings::fromFile(path);
        FAIL();
    } catch (const std::runtime_error& e) {
        std::string msg = e.what();
        EXPECT_NE(msg.find(path.string()), std::string::npos);
        EXPECT_EQ(msg.find("hunter2"), std::string::npos);
    }
    std::filesystem::remove(path);
}

TEST(Settings, SetCreatesNestedTables) {
    Settings s;
    s.set("a.b.c", std::string("x"));
    s.set("a.b.n", 2.5);
    s.set("a.flag", true);
    EXPECT_EQ(s.string("a.b.c"), "x");
    EXPECT_EQ(s.numberOr("a.b.n", 0), 2.5);
    EXPECT_TRUE(s.booleanOr("a.flag", false));
    Settings copy = s;
    s.set("a.b.c", std::string("y"));
    EXPECT_EQ(copy.string("a.b.c"), "x");
}

/*
 * Checks reading, overriding and validating settings held as TOML, and the wording of the errors.
 * Settings come from a string, a file or calls to set, and are read by dotted key, where an
 * environment variable named in the call takes precedence. Error texts have to lead the reader to
 * the key, line or file without repeating a value, as values may be secrets. Tests that set
 * variables or write files clear them up at the end, because both outlast a single test.
 */
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/core/Settings.hpp"

using pagepop::engine::Settings;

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
    // Nothing is set here, so require throws provided that the variable is not set in the
    // environment of the test run.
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
    // The process id keeps test runs that go on at the same time from sharing a file.
    auto path = std::filesystem::temp_directory_path() / ("pagepop_bad_settings_" + std::to_string(::getpid()) + ".toml");
    // The stream is a temporary, so the text is flushed and the file closed before it is read. The
    // first line is valid and holds the secret, the second breaks the parse.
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
    // Both a and a.b are made on the way; the next call adds to the same table.
    s.set("a.b.c", std::string("x"));
    s.set("a.b.n", 2.5);
    s.set("a.flag", true);
    // A string literal converts to bool more readily than to std::string in overload resolution,
    // so without care in set this would be stored as true.
    s.set("a.literal", "text");
    EXPECT_EQ(s.string("a.b.c"), "x");
    EXPECT_EQ(s.kind("a.literal"), Settings::Kind::String);
    EXPECT_EQ(s.string("a.literal"), "text");
    EXPECT_EQ(s.numberOr("a.b.n", 0), 2.5);
    EXPECT_TRUE(s.booleanOr("a.flag", false));
    Settings copy = s;
    s.set("a.b.c", std::string("y"));
    // A copy has its own tables; a later set on the original does not show in it.
    EXPECT_EQ(copy.string("a.b.c"), "x");
}

TEST(Settings, NumbersOutsideTheirRangeNameTheKey) {
    const auto s = Settings::fromString(
        "[http]\nhuge = 1e300\nhalf = 2.5\nword = \"16\"\nmost = 9223372036854775807\nfine = 16\nfloat = 16.0\n"
        "nan = nan\nnegative = -3\n");
    // The number must be whole and from 1 to 256, so 16.0 passes and 2.5 does not, and a missing
    // key gives the fallback 7. The range has to be checked before converting: turning 1e300 or
    // nan into an integer is undefined in C++.
    const struct {
        const char* key;
        bool ok;
        std::int64_t expected;
    } integers[] = {{"http.huge", false, 0},      {"http.half", false, 0},  {"http.word", false, 0},
                    {"http.most", false, 0},      {"http.nan", false, 0},   {"http.negative", false, 0},
                    {"http.fine", true, 16},      {"http.float", true, 16}, {"http.missing", true, 7}};
    for (const auto& c : integers) {
        if (c.ok) {
            EXPECT_EQ(s.integerIn(c.key, 7, 1, 256), c.expected) << c.key;
            continue;
        }
        try {
            (void)s.integerIn(c.key, 7, 1, 256);
            ADD_FAILURE() << c.key << " accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "setting " + std::string(c.key) + " must be a whole number from 1 to 256");
        }
    }
    EXPECT_THROW((void)s.numberIn("http.huge", 1, 0.001, 3600), std::runtime_error);
    EXPECT_THROW((void)s.numberIn("http.nan", 1, 0.001, 3600), std::runtime_error);
    EXPECT_THROW((void)s.numberIn("http.word", 1, 0.001, 3600), std::runtime_error);
    EXPECT_EQ(s.numberIn("http.half", 1, 0.001, 3600), 2.5);

    ::setenv("PAGEPOP_TEST_NUMBER", "12abc", 1);
    // The whole text must be a number; reading the leading 12 and dropping the rest would hide a
    // typing mistake.
    EXPECT_THROW((void)s.number("x", "PAGEPOP_TEST_NUMBER"), std::runtime_error);
    ::setenv("PAGEPOP_TEST_NUMBER", "12", 1);
    EXPECT_EQ(s.integerIn("x", 1, 1, 256, "PAGEPOP_TEST_NUMBER"), 12);
    ::unsetenv("PAGEPOP_TEST_NUMBER");
}

TEST(Settings, TomlErrorsGiveLineAndKeyButNoCharacterOfTheValue) {
    // In the first case "passPhrase = " takes 13 characters, so the value begins at column 14.
    // Each place is a part of the message, not all of it.
    const struct {
        const char* text;
        const char* place;
    } cases[] = {
        {"[coloring]\npassPhrase = Zebra-horse-9\n", "line 2, column 14 (key coloring.passPhrase); a text value needs double quotes"},
        {"a = 1\n\n[server]\noperatorPassword = \"Qx7 unterminated\n", "line 4"},
        {"[server]\noperatorPassword = 'Qx7' 'second'\n", "(key server.operatorPassword)"},
        {"key = [Qx7\n", "line 1"},
    };
    for (const auto& c : cases) {
        try {
            (void)Settings::fromString(c.text);
            ADD_FAILURE() << c.text << " accepted";
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(c.place), std::string::npos) << what;
            // The single letters in quotes are there because a parser may quote just the character
            // it stumbled on, which would still give away part of the value.
            for (const char* secret : {"Zebra", "'Z'", "Qx7", "'Q'", "second"})
                EXPECT_EQ(what.find(secret), std::string::npos) << what;
        }
    }
}

TEST(Settings, AFolderOrAMissingFileIsNotReadAsEmpty) {
    const auto dir = std::filesystem::temp_directory_path() / ("pagepop_settings_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const struct {
        std::filesystem::path path;
        // Opening a folder as a stream can succeed and then read nothing, which would look like an
        // empty settings file.
        const char* message;
    } cases[] = {{dir, "is not a file"}, {dir / "none.toml", "does not exist"}};
    for (const auto& c : cases) {
        try {
            (void)Settings::fromFile(c.path);
            ADD_FAILURE() << c.path << " read";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    std::filesystem::remove_all(dir);
}

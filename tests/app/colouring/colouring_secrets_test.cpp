/*
 * Checks where ColouringSecrets::fromSettings takes the pass phrase and the salt from: an
 * environment variable beats the settings entry, and a value that is missing, or empty in the
 * settings, raises a runtime_error naming the setting. The tests parse settings from text and pin
 * both variables with scope guards, so the surrounding environment has no say.
 */
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/colouring/ColouringSecrets.hpp"

using namespace pagepop::engine;

using pagepop::engine::Settings;
using pagepop::app::ColouringSecrets;

namespace {

// Sets or clears an environment variable for one scope.
class EnvVar {
public:
    // An empty optional clears the variable, which differs from setting it to an empty string.
    EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    // Leaves the variable unset, whatever it held before the guard.
    ~EnvVar() { ::unsetenv(name_); }
    // A copy would clear the variable when it is destroyed, while the first guard still counts on
    // it.
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the guard, as the constants passed here
    // do.
    const char* name_;
};

}  // namespace

TEST(ColouringSecrets, ReadFromSettingsWithEnvironmentWinning) {
    // The same settings serve both blocks, so a different result can only come from the
    // environment.
    auto settings = Settings::fromString("[coloring]\npassPhrase = \"file-pass\"\nsaltValue = \"file-salt\"\n");
    {
        EnvVar p(ColouringSecrets::kPassPhraseEnv, std::nullopt);
        EnvVar s(ColouringSecrets::kSaltValueEnv, std::nullopt);
        auto secrets = ColouringSecrets::fromSettings(settings);
        EXPECT_EQ(secrets.coloringPassPhrase, "file-pass");
        EXPECT_EQ(secrets.coloringSaltValue, "file-salt");
    }
    {
        EnvVar p(ColouringSecrets::kPassPhraseEnv, "env-pass");
        EnvVar s(ColouringSecrets::kSaltValueEnv, "env-salt");
        auto secrets = ColouringSecrets::fromSettings(settings);
        EXPECT_EQ(secrets.coloringPassPhrase, "env-pass");
        EXPECT_EQ(secrets.coloringSaltValue, "env-salt");
    }
}

TEST(ColouringSecrets, MissingOrEmptyNamesTheSettingNeverAValue) {
    struct Case {
        const char* name;
        const char* toml;
        std::optional<std::string> envPass;
        std::optional<std::string> envSalt;
        const char* named;  // the key the message must name
    };
    // Each non-empty value starts with "only-", a marker that the setting names do not contain, so
    // one search finds either secret in a message. With both values absent, the message must name
    // the pass phrase.
    const Case cases[] = {
        {"nothing at all", "", std::nullopt, std::nullopt, "coloring.passPhrase"},
        {"salt missing", "[coloring]\npassPhrase = \"only-pass\"\n", std::nullopt, std::nullopt, "coloring.saltValue"},
        {"pass phrase missing, salt from env", "", std::nullopt, "only-salt", "coloring.passPhrase"},
        {"salt missing, pass from env", "", "only-pass", std::nullopt, "coloring.saltValue"},
        {"empty pass phrase", "[coloring]\npassPhrase = \"\"\nsaltValue = \"only-salt\"\n", std::nullopt, std::nullopt,
         "coloring.passPhrase"},
        {"empty salt", "[coloring]\npassPhrase = \"only-pass\"\nsaltValue = \"\"\n", std::nullopt, std::nullopt,
         "coloring.saltValue"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EnvVar p(ColouringSecrets::kPassPhraseEnv, c.envPass);
        EnvVar s(ColouringSecrets::kSaltValueEnv, c.envSalt);
        // Caught by hand because the message text is examined. An exception of another type passes
        // through and fails the test.
        try {
            (void)ColouringSecrets::fromSettings(Settings::fromString(c.toml));
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            std::string what = e.what();
            EXPECT_NE(what.find(c.named), std::string::npos) << what;
            EXPECT_EQ(what.find("only-"), std::string::npos) << what;
        }
    }
}

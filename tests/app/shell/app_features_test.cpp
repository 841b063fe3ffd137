/*
 * Checks how gaps in the settings switch features off. AppFeatures::off turns a Settings object
 * into a list of entries, each with a line for the user, and disableControls takes that list and
 * makes the matching buttons of the scene stop answering. The first test reads the lines for
 * several settings texts, the second applies the list to a small scene.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/shell/AppFeatures.hpp"
#include "engine/core/Engine.hpp"
#include "engine/core/SceneObject.hpp"
#include "engine/ui/Button.hpp"

namespace pagepop::app {

using namespace pagepop::engine;
namespace {

// The settings come from the text, and the path only supplies the file name shown in the lines.
// Their order is kept, because the test below compares them by index.
std::vector<std::string> offLines(const std::string& toml) {
    std::vector<std::string> out;
    for (const auto& o : AppFeatures::off(Settings::fromString(toml), "/home/x/.config/pagepop/settings.toml"))
        out.push_back(o.line);
    return out;
}

// Nothing is missing here although there is no [errorCollector] section: the mainHost of [server]
// is enough for error reports.
const char* kAll =
    "[coloring]\npassPhrase = \"p\"\nsaltValue = \"s\"\n"
    "[server]\nauthKey = \"k\"\noperatorEmail = \"e\"\noperatorPassword = \"w\"\nmainHost = \"https://h\"\n"
    "[ads]\nhouseAdsFolder = \"ads\"\n"
    "[signin]\nwebClientId = \"id.example\"\n";

TEST(AppFeatures, EachFeatureIsOffAloneAndNamesTheKeysToSet) {
    // A variable left over in the shell would fill a gap and take away a line that is expected
    // below.
    for (const char* v : {"PAGEPOP_SIGNIN_WEB_CLIENT_ID", "PAGEPOP_COLORING_PASS_PHRASE", "PAGEPOP_COLORING_SALT", "PAGEPOP_AUTH_KEY", "PAGEPOP_OPERATOR_EMAIL",
                          "PAGEPOP_OPERATOR_PASSWORD", "PAGEPOP_MAIN_HOST", "PAGEPOP_ERROR_COLLECTOR_MAIN_HOST"})
        ::unsetenv(v);
    EXPECT_TRUE(offLines(kAll).empty());

    const auto none = offLines("");
    ASSERT_EQ(none.size(), 5u);
    EXPECT_EQ(none[0], "Saving is off: set passPhrase, saltValue in [coloring] of settings.toml");
    EXPECT_EQ(none[1], "Upload is off: set authKey, operatorEmail, operatorPassword, mainHost in [server] of settings.toml");
    EXPECT_EQ(none[2], "Sign-in is off: set webClientId in [signin] of settings.toml");
    EXPECT_EQ(none[3], "Error reporting is off: set mainHost in [errorCollector] of settings.toml");
    EXPECT_EQ(none[4], "Ads are off: set houseAdsFolder in [ads] of settings.toml");

    // An empty value counts as missing; the environment fills a gap; error reports take
    // either address.
    std::string noKey = kAll;
    // 13 is the length of authKey = "k" with its quotes, so the key stays and only its value
    // becomes empty.
    noKey.replace(noKey.find("authKey = \"k\""), 13, "authKey = \"\"");
    EXPECT_EQ(offLines(noKey), std::vector<std::string>{"Upload is off: set authKey in [server] of settings.toml"});
    ::setenv("PAGEPOP_AUTH_KEY", "env-key", 1);
    EXPECT_TRUE(offLines(noKey).empty());
    ::unsetenv("PAGEPOP_AUTH_KEY");
    const auto onlyCollector = offLines("[errorCollector]\nmainHost = \"http://h\"\n");
    for (const auto& l : onlyCollector) EXPECT_EQ(l.find("Error reporting"), std::string::npos) << l;
}

TEST(AppFeatures, TheControlsOfAFeatureThatIsOffStopWorking) {
    Engine engine;
    SceneObject& ui = engine.createObject("UI");
    SceneObject& save = ui.createChild("SaveButton");
    Button& saveButton = save.addComponent<Button>();
    SceneObject& upload = ui.createChild("Form").createChild("UploadButton");
    upload.setActive(false);  // inside a closed pop-up
    Button& uploadButton = upload.addComponent<Button>();
    Button& other = ui.createChild("ResetButton").addComponent<Button>();

    std::string saving = kAll;
    // Cuts everything from [server] to the end, so only [coloring] is left: saving stays on and
    // upload goes off.
    saving.replace(saving.find("[server]"), std::string::npos, "");
    // The upload button sits on an inactive object, so the search for controls has to reach those
    // too.
    AppFeatures::disableControls(engine, AppFeatures::off(Settings::fromString(saving), "s.toml"));
    EXPECT_TRUE(saveButton.interactable());
    EXPECT_FALSE(uploadButton.interactable());
    EXPECT_TRUE(other.interactable());
}

}  // namespace
}  // namespace pagepop::app

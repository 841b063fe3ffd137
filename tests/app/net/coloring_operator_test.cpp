/*
 * Tests the upload form from its fields to the result pop-up, with a scripted HTTP client in place
 * of a server. The fixture leaves a wired scene with one captured page, so a test usually scripts
 * an outcome for the upload URL, opens the form, types a name and clicks. The request goes out
 * within the click, while its outcome arrives over later frames, which is why results are awaited
 * with runUntil() or resultShown(). The checks cover the button state, the parts sent, the label
 * text and the error log.
 */
#include <gtest/gtest.h>

#include "UploadFormRig.hpp"
#include "support/SerialOpenCv.hpp"

namespace pagepop::test {

using namespace pagepop::engine;
namespace {

using app::ColoringOperator;
using platform::ScriptedOutcome;

class ColoringOperatorTest : public UploadFormRig {
protected:
    // The order matters: the settings supply the address behind uploadUrl(), and capture() needs
    // the page and the manager that build() creates.
    ColoringOperatorTest() {
        useServer("https://events.example");
        client = useScriptedClient();
        build();
        capture();
    }
    std::string uploadUrl() const { return app::ServerAccess::operatorUploadUrl(); }
    // Runs frames until the result pop-up shows its content 0, or 10 s of frames.
    bool resultShown() {
        for (int i = 0; i < 500; ++i) {
            // Tested before the frame runs, so a pop-up that is already open costs no frame. Both
            // flags are needed, as the pop-up can be open without this panel.
            if (resultPopUp->object().activeSelf() && resultPopUp->content[0]->activeSelf()) return true;
            engine.runFrame(kDt);
        }
        return false;
    }
    std::shared_ptr<platform::ScriptedHttpClient> client;
};

TEST(ConsistsOfWhiteSpace, OnlyTheSpaceCharacterCounts) {
    const struct {
        const char* text;
        // An empty text counts as blank because it holds no other character. The last entry is the
        // no-break space in UTF-8, which looks blank but is not the space character.
        bool blank;
    } cases[] = {{"", true}, {" ", true}, {"   ", true}, {"\t", false}, {"\n", false}, {" a ", false}, {"\xC2\xA0", false}};
    for (const auto& c : cases) EXPECT_EQ(ColoringOperator::ConsistsOfWhiteSpace(c.text), c.blank) << '"' << c.text << '"';
}

TEST_F(ColoringOperatorTest, TheFormShowsTheSignedInEmailLockedAndForgetsItWhenHidden) {
    openForm("ada@example.org");
    EXPECT_EQ(guestCode->text(), "ada@example.org");
    EXPECT_FALSE(guestCode->interactable());
    // Disabling the component alone is enough to clear and unlock the field; the pop-up stays as
    // it is.
    form->setEnabled(false);
    EXPECT_EQ(guestCode->text(), "");
    EXPECT_TRUE(guestCode->interactable());
}

TEST_F(ColoringOperatorTest, TheUploadButtonFollowsTheBlankTestAfterEachEdit) {
    openForm("ada@example.org");
    const struct {
        const char* name;
        bool on;
    } cases[] = {{"   ", false}, {"\t", true}, {"", false}, {"Ada", true}, {" ", false}};
    for (const auto& c : cases) {
        type(*name, c.name);
        EXPECT_EQ(uploadButton->interactable(), c.on) << '"' << c.name << '"';
    }
}

TEST_F(ColoringOperatorTest, WithoutASignInTheGuestCodeIsEmptyAndTheButtonStaysOff) {
    openForm("");
    // Goes from an empty address to none at all. Switching the form off and on makes it read the
    // initiator again.
    initiator->email.reset();
    form->setEnabled(false);
    form->setEnabled(true);
    EXPECT_EQ(guestCode->text(), "");
    type(*name, "Ada");
    // The name is filled in, so it is the empty guest code that keeps the button off.
    EXPECT_FALSE(uploadButton->interactable());
}

TEST_F(ColoringOperatorTest, EditingTheGuestCodeUpperCasesItAfterTheTest) {
    openForm("ada@example.org");
    type(*name, "Ada");
    // The form locks this field after a sign-in, so the test unlocks it to edit it.
    guestCode->setInteractable(true);
    type(*guestCode, "abc");
    EXPECT_EQ(guestCode->text(), "ABC");
    EXPECT_TRUE(uploadButton->interactable());
    type(*guestCode, "  ");
    // The name is still "Ada": one blank field is enough to turn the button off.
    EXPECT_FALSE(uploadButton->interactable());
}

TEST_F(ColoringOperatorTest, TheUploadCarriesTheFormAndNoPictureWhenNoneWasPicked) {
    client->script(uploadUrl(), ScriptedOutcome::success("stored"));
    openForm("ada@example.org");
    type(*name, "Ada Lovelace");
    uploadButton->click();
    // No frame has run since the click, so the request must have been made inside it.
    ASSERT_EQ(client->requestCount(), 1u);
    const platform::HttpForm& sent = client->last().form().value();
    std::vector<std::string> names;
    for (const auto& p : sent.parts()) names.push_back(p.name);
    // The order is part of the check, and the indexes below rely on it. Without a picked picture
    // there is no "profile_picture" between "name" and "texture".
    EXPECT_EQ(names, (std::vector<std::string>{"auth", "email", "password", "event_id", "guest_code", "name", "texture"}));
    EXPECT_EQ(sent.parts()[3].data(), "frog");
    EXPECT_EQ(sent.parts()[4].data(), "ada@example.org");
    EXPECT_EQ(sent.parts()[5].data(), "Ada Lovelace");
    const auto& texture = sent.parts()[6];
    EXPECT_EQ(texture.fileName, "ada@example.org.png");
    // The part keeps its bytes in a string, while the decoder takes unsigned bytes, hence the
    // cast.
    const auto decoded = Texture::loadImage(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(texture.data().data()), texture.data().size()));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixels().size(), frog->guiTexture->pixels().size());
    // PNG is lossless, so the decoded pixels must equal the captured ones exactly.
    EXPECT_TRUE(std::equal(decoded->pixels().begin(), decoded->pixels().end(), frog->guiTexture->pixels().begin()));
}

TEST_F(ColoringOperatorTest, SuccessPutsTheResultInTheLabelClearsThePictureAndOpensTheResult) {
    client->script(uploadUrl(), ScriptedOutcome::success("stored"));
    openForm("ada@example.org");
    auto picked = std::make_shared<Texture>(64, 64);
    // Set directly on the loader, which stands in for picking a picture.
    ppLoader->texture = picked;
    type(*name, "Ada");
    uploadButton->click();
    ASSERT_TRUE(runUntil([&] { return infoText->text() == "Upload Succes!"; }, kDt));
    EXPECT_FALSE(ppLoader->getProfilePicture());
    EXPECT_TRUE(resultShown());
    // The seven parts of an upload without a picture plus "profile_picture", which takes index 6,
    // where the texture was.
    EXPECT_TRUE(client->last().form()->parts().size() == 8u);
    EXPECT_EQ(client->last().form()->parts()[6].name, "profile_picture");
}

TEST_F(ColoringOperatorTest, AFailureLogsTheTextAndSaysUploadFailed) {
    // Scripted twice, so that a second request to the same address fails in the same way.
    client->script(uploadUrl(), ScriptedOutcome::failure("HTTP/1.1 500 Internal Server Error", "the database is down", 500));
    client->script(uploadUrl(), ScriptedOutcome::failure("HTTP/1.1 500 Internal Server Error", "the database is down", 500));
    openForm("ada@example.org");
    type(*name, "Ada");
    uploadButton->click();
    // Waits for whatever text comes first, so that a wrong message shows up in the next check and
    // not as a timeout.
    ASSERT_TRUE(runUntil([&] { return !infoText->text().empty(); }, kDt));
    EXPECT_EQ(infoText->text(), "Upload Failed!");
    EXPECT_GE(log.count(LogKind::Error, "the database is down"), 1u);
    EXPECT_TRUE(resultShown());
}

TEST_F(ColoringOperatorTest, WithNothingCapturedTheResultSaysSoAndNothingIsSent) {
    struct Case {
        const char* name;
        bool pageInView;
    };
    for (const Case c : {Case{"no page coloured yet", false}, Case{"a page in view, not captured", true}}) {
        SCOPED_TRACE(c.name);
        // Each case starts with no active page and no captured texture; the second one then sets
        // the active page by hand, still without a texture.
        manager->resetColoring();
        frog->guiTexture.reset();
        if (c.pageInView) manager->currentActive = frog;
        openForm("ada@example.org");
        auto picked = std::make_shared<Texture>(64, 64);
        ppLoader->texture = picked;
        type(*name, "Ada");
        uploadButton->click();
        // The click itself refuses the upload: no request is made, and the label already holds its
        // text before another frame runs.
        EXPECT_EQ(client->requestCount(), 0u);
        EXPECT_EQ(infoText->text(), ColoringOperator::kNothingCaptured);
        EXPECT_TRUE(resultShown());
        // A successful upload clears the picture, but here it must survive, so that the user need
        // not pick it again.
        EXPECT_EQ(ppLoader->getProfilePicture(), picked) << "the picked picture waits for the upload";
        EXPECT_EQ(log.count(LogKind::Error), 0u);
    }
}

TEST_F(ColoringOperatorTest, TheFailureTextItLogsNamesNoServerAndIsCut) {
    // A web server's own error page names the host it runs on.
    const std::string page = "<address>Apache Server at events.example Port 443</address>" + std::string(50000, 'x');
    for (int i = 0; i < 2; ++i) client->script(uploadUrl(), ScriptedOutcome::failure("HTTP/1.1 502 Bad Gateway", page, 502));
    openForm("ada@example.org");
    type(*name, "Ada");
    uploadButton->click();
    ASSERT_TRUE(runUntil([&] { return infoText->text() == "Upload Failed!"; }, kDt));
    EXPECT_GE(log.count(LogKind::Error, "Apache Server at [host] Port 443"), 2u);
    // Goes through every captured line, whatever its kind, since the host must not appear in any
    // of them. The message shown on a failure is itself cut to 120 characters.
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.message.find("events.example"), std::string::npos) << line.message.substr(0, 120);
        EXPECT_LT(line.message.size(), 4096u);
    }
}

TEST_F(ColoringOperatorTest, AnOpenResultPopUpIsReopenedOnlyAfterItHasClosed) {
    resultPopUp->object().setActive(true);
    resultPopUp->setContentToShow(0);
    openForm("ada@example.org");
    // Calls the callback directly, so the result arrives while the pop-up is open and no request
    // is involved.
    form->uploadTextureCallback("stored", true);
    // Closing first: the frame swells in its bounce-out while the pop-up stays open.
    for (int i = 0; i < 3; ++i) engine.runFrame(kDt);
    EXPECT_TRUE(resultPopUp->object().activeSelf());
    // A scale above 1.05 after 0.06 s shows that the closing animation is under way, although the
    // pop-up still counts as active.
    EXPECT_GT(resultPopUp->object().findChild(PopUpManager::kFrameName)->transform().localScale().x, 1.05f);
    EXPECT_TRUE(resultShown());
    EXPECT_EQ(infoText->text(), "Upload Succes!");
    EXPECT_EQ(log.count(LogKind::Error), 0u);
}

TEST_F(ColoringOperatorTest, AFormThatIsGoneNoLongerAnswersTheButtonOrTheFields) {
    openForm("ada@example.org");
    type(*name, "Ada");
    ASSERT_TRUE(uploadButton->interactable());
    form->destroyImmediate();  // the button and the fields stay
    // The component is destroyed at once, so the rig's pointer must not be used again.
    form = nullptr;
    uploadButton->click();
    type(*name, "   ");
    type(*guestCode, "abc");
    engine.runFrame(kDt);
    EXPECT_EQ(client->requestCount(uploadUrl()), 0u);
    // A form that still listened would have turned the button off for the blank name, and would
    // have made the guest code "ABC".
    EXPECT_TRUE(uploadButton->interactable());
    EXPECT_EQ(guestCode->text(), "abc");
}

}  // namespace
}  // namespace pagepop::test

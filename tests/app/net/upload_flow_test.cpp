/*
 * Runs the whole upload path end to end: sign-in with a loopback account provider, the form that
 * opens afterwards, an optional picture, the post to an event server and the result pop-up. The
 * fixture installs the sign-in service as the default instance, then sets up the HTTP client and
 * the server settings, builds the form and starts capturing, and its destructor undoes the shared
 * state. Everything advances by frames, so each test starts an action and then runs frames until a
 * text, a flag or a log line shows the outcome. The later tests take the failing branches: a
 * server error, refused tokens and a silent provider.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "UploadFormRig.hpp"
#include "platform/signin/OidcSignIn.hpp"
#include "support/TestOidcProvider.hpp"

namespace pagepop::test {

using namespace pagepop::engine;
namespace {

using namespace std::chrono_literals;

// The provider and the sign-in component both get this id. They have to agree, or the ID token
// would be refused as meant for another audience.
constexpr const char* kClientId = "pagepop-test.apps.example";

// The whole road on loopback: a test account provider over HTTPS with its own CA, the real
// sign-in, the form, a picked profile picture, the real HTTP client and an event server.
class UploadFlowTest : public UploadFormRig {
protected:
    UploadFlowTest() {
        platform::AccountSignIn::resetConfiguration();
        platform::OidcSignIn::Options o;
        o.issuer = provider.issuer();
        o.flow = platform::OidcSignIn::Flow::Browser;
        o.http.caBundle = provider.caBundle().string();
        o.http.timeout = 10s;
        o.userTimeout = 10s;
        // Hands the sign-in URL straight to the test provider, which plays the browser, so no
        // window opens and no user is needed.
        o.openBrowser = [this](const std::string& url) { return provider.openInBrowser(url); };
        service = std::make_shared<platform::OidcSignIn>(o);
        platform::AccountSignIn::setDefaultInstance(service);

        // The event server has a CA of its own, separate from the provider's, so the upload client
        // needs its own bundle.
        Settings http;
        http.set("http.caBundle", server.caBundle().string());
        client = useRealClient(http);
        collectTo(collector.url("/"), collector.url("/"));
        useServer(server.url("/"));
        build();
        signIn->webClientId = kClientId;
        signIn->signOutOnFinished = true;
        capture();
    }
    ~UploadFlowTest() override {
        // The service is taken out of the shared default before it is released. The provider is
        // declared ahead of the service and so outlives it, which matters because the browser
        // callback uses it.
        dropClient();
        client.reset();
        platform::AccountSignIn::setDefaultInstance(nullptr);
        service.reset();
        platform::AccountSignIn::resetConfiguration();
    }

    // Signs in and waits for the form: true when it opened, with the frames it took.
    bool signInAndWaitForTheForm(int& framesAfterSuccess) {
        signIn->SignIn();
        // Ends on a logged error as well as on an e-mail, so a failed sign-in does not use up the
        // full 20 seconds.
        if (!runUntil([&] { return initiator->email.has_value() || failed(); }, kDt, 20s))
            return false;
        if (!initiator->email) return false;
        framesAfterSuccess = 0;
        while (!(uploadPopUp->object().activeSelf() && uploadPopUp->content[1]->activeSelf())) {
            engine.runFrame(kDt);
            // Gives up after 200 frames, about 4 seconds of game time, where about 50 are
            // expected, so a form that never opens fails instead of looping for ever.
            if (++framesAfterSuccess > 200) return false;
        }
        engine.runFrame(kDt);  // the form's first frame: its listeners are in place
        return true;
    }
    bool failed() const { return log.contains(LogKind::Error, "Got Error"); }

    TestOidcProvider provider{kClientId};
    std::shared_ptr<platform::OidcSignIn> service;
    LoopbackServer server{LoopbackServer::Options{.https = true}};
    LoopbackServer collector;
    std::shared_ptr<platform::CurlHttpClient> client;
};

TEST_F(UploadFlowTest, SignInOpensTheFormAndTheUploadReachesTheServer) {
    server.setReply(app::ServerAccess::kOperatorUploadPath, LoopbackReply::ok("{\"status\":\"stored\"}"));
    int frames = 0;
    ASSERT_TRUE(signInAndWaitForTheForm(frames));
    // One second of 0.02 s frames after the success.
    EXPECT_GE(frames, 49);
    // 1 s divided by 0.02 s is 50 frames. One frame either way is allowed, as summed float steps
    // can cross the second slightly early or late.
    EXPECT_LE(frames, 51);
    EXPECT_EQ(guestCode->text(), "ada@example.org");
    EXPECT_FALSE(guestCode->interactable());
    EXPECT_FALSE(service->signedIn());  // signed out right after: no token is held

    // A profile picture from the gallery.
    {
        Texture photo(640, 480);
        const auto png = photo.encodeToPNG();
        std::filesystem::create_directories(dataFolder);
        std::ofstream(dataFolder / "me.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    }
    ppLoader->pickImageFromGallery();
    ASSERT_TRUE(gallery->complete((dataFolder / "me.png").string()));
    ASSERT_TRUE(ppLoader->getProfilePicture());

    // The picture alone does not enable the button; typing a name does.
    EXPECT_FALSE(uploadButton->interactable());
    type(*name, "Ada Lovelace");
    ASSERT_TRUE(uploadButton->interactable());
    uploadButton->click();
    ASSERT_TRUE(runUntil([&] { return infoText->text() == "Upload Succes!"; }, kDt));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const RecordedRequest& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, app::ServerAccess::kOperatorUploadPath);
    std::vector<std::string> names;
    for (const auto& p : r.parts) names.push_back(p.name);
    // Checks names and order together, so a missing, extra or moved part fails here before the
    // single contents are read.
    EXPECT_EQ(names, (std::vector<std::string>{"auth", "email", "password", "event_id", "guest_code", "name",
                                               "profile_picture", "texture"}));
    EXPECT_EQ(r.part("auth")->content, kKey);
    EXPECT_EQ(r.part("email")->content, kOperatorEmail);
    EXPECT_EQ(r.part("password")->content, kPassword);
    EXPECT_EQ(r.part("event_id")->content, "frog");
    EXPECT_EQ(r.part("guest_code")->content, "ada@example.org");
    EXPECT_EQ(r.part("name")->content, "Ada Lovelace");
    EXPECT_EQ(r.part("profile_picture")->fileName, "ada@example.org.png");
    EXPECT_EQ(r.part("texture")->fileName, "ada@example.org.png");
    // Gives a view of the string's bytes without copying them. The strings belong to requests,
    // which lives until the end of the test.
    const auto bytes = [](const std::string& s) {
        return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    };
    const auto profile = Texture::loadImage(bytes(r.part("profile_picture")->content));
    ASSERT_TRUE(profile);
    // The 640 by 480 photo is scaled to a width of 256 with its proportions kept: 480 * 256 / 640
    // = 192.
    EXPECT_EQ(profile->width(), 256);
    EXPECT_EQ(profile->height(), 192);
    const auto page = Texture::loadImage(bytes(r.part("texture")->content));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->width(), 512);
    // The page, unlike the profile picture, is sent unscaled, so its pixels must equal the
    // original one for one.
    EXPECT_TRUE(std::equal(page->pixels().begin(), page->pixels().end(), frog->guiTexture->pixels().begin()));

    // The result pop-up opens on its content 0 with the result; the picture is cleared.
    ASSERT_TRUE(runUntil([&] { return resultPopUp->object().activeSelf() && resultPopUp->content[0]->activeSelf(); }, kDt));
    EXPECT_EQ(infoText->text(), "Upload Succes!");
    EXPECT_FALSE(ppLoader->getProfilePicture());

    // Nothing of the tokens or the credentials reached the log.
    const auto tokenRequests = provider.tokenRequests();
    // Exactly one exchange took place, so its authorization code is the only one to look for in
    // the log.
    ASSERT_EQ(tokenRequests.size(), 1u);
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.message.find(tokenRequests[0].at("code")), std::string::npos) << line.message;
        EXPECT_EQ(line.message.find(kPassword), std::string::npos) << line.message;
        EXPECT_EQ(line.message.find("eyJ"), std::string::npos) << line.message;  // no JWT
    }
}

TEST_F(UploadFlowTest, AServerErrorOnUploadSaysUploadFailed) {
    server.setReply(app::ServerAccess::kOperatorUploadPath, LoopbackReply::withStatus(500, "the database is down"));
    int frames = 0;
    ASSERT_TRUE(signInAndWaitForTheForm(frames));
    type(*name, "Ada Lovelace");
    // No picture was chosen in this test, so the form can be sent without one.
    uploadButton->click();
    ASSERT_TRUE(runUntil([&] { return !infoText->text().empty(); }, kDt));
    EXPECT_EQ(infoText->text(), "Upload Failed!");
    EXPECT_EQ(server.requestCount(), 2u);  // the alternate URL is the same endpoint
    // The body of the server's answer is logged as an error, while the user sees only the short
    // text.
    EXPECT_GE(log.count(LogKind::Error, "the database is down"), 1u);
    ASSERT_TRUE(runUntil([&] { return resultPopUp->object().activeSelf() && resultPopUp->content[0]->activeSelf(); }, kDt));
}

TEST_F(UploadFlowTest, ARefusedSignInLeavesTheFormClosed) {
    const struct {
        const char* name;
        bool deny;
        TestOidcProvider::TokenFault fault;
        const char* failure;
    } cases[] = {
        {"denied", true, TestOidcProvider::TokenFault::None, "Canceled"},
        {"bad signature", false, TestOidcProvider::TokenFault::BadSignature, "Got Error: InvalidToken the ID token's signature does not verify"},
        {"other audience", false, TestOidcProvider::TokenFault::OtherAudience, "Got Error: InvalidToken the ID token is for another audience"},
        {"expired", false, TestOidcProvider::TokenFault::Expired, "Got Error: InvalidToken the ID token has expired"},
        {"wrong nonce", false, TestOidcProvider::TokenFault::WrongNonce, "Got Error: InvalidToken the ID token's nonce does not match the request"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both switches are set on every pass, so nothing carries over from the case before.
        provider.userApproves = !c.deny;
        provider.tokenFault = c.fault;
        std::vector<std::string> failures;
        const EventToken t = signIn->OnSignInFailed.subscribe([&](const std::string& f) { failures.push_back(f); });
        log.clear();
        signIn->SignIn();
        ASSERT_TRUE(runUntil([&] { return !failures.empty(); }, kDt, 20s));
        // The callback writes to a vector that belongs to this pass, so it must be removed before
        // that vector goes out of scope.
        signIn->OnSignInFailed.unsubscribe(t);
        EXPECT_EQ(failures, std::vector<std::string>{c.failure});
        // The initiator's reaction: the failure as an error line, no e-mail, no form.
        EXPECT_GE(log.count(LogKind::Error, c.failure), 1u);
        // 60 frames of 0.02 s make 1.2 s, longer than the second the form takes to open after a
        // success, so a wrongly started opening would show.
        runFrames(60, kDt);
        EXPECT_FALSE(initiator->email.has_value());
        EXPECT_FALSE(uploadPopUp->object().activeSelf());
    }
}

TEST_F(UploadFlowTest, AProviderThatNeverAnswersEndsTheSignInWithAnError) {
    // These options leave the browser callback unset, since the sign-in is expected to stop at the
    // discovery document. The short timeout keeps the wait to about half a second.
    platform::OidcSignIn::Options o;
    o.issuer = provider.issuer();
    o.flow = platform::OidcSignIn::Flow::Browser;
    o.http.caBundle = provider.caBundle().string();
    o.http.timeout = 500ms;
    // Replaces the fixture's service as the default before SignIn() is called; the destructor
    // clears whichever one is set.
    platform::AccountSignIn::setDefaultInstance(std::make_shared<platform::OidcSignIn>(o));
    provider.neverAnswers = true;
    signIn->SignIn();
    ASSERT_TRUE(runUntil([&] { return failed(); }, kDt, 20s));
    EXPECT_TRUE(log.contains(LogKind::Error, "Got Error: NetworkError could not read the provider's discovery document"));
    EXPECT_FALSE(initiator->email.has_value());
}

}  // namespace
}  // namespace pagepop::test

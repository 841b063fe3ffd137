/*
 * Follows a sign-in from the scripted service through the sign-in component to its listeners and
 * on to the upload pop-up. A test scripts an outcome, starts the sign-in and runs frames, because
 * the outcome arises on another thread and reaches the components during a frame. The initiator
 * listens to the success and failure events, keeps the email and opens the form after a delay. The
 * service and its configuration are shared by the whole process, so the fixture resets them before
 * and after each test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "app/account/SignInInitiator.hpp"
#include "app/account/SignInTest.hpp"
#include "app/animation/PopUpManager.hpp"
#include "engine/core/Engine.hpp"
#include "engine/render/Screen.hpp"
#include "engine/ui/RectTransform.hpp"
#include "platform/signin/ScriptedSignIn.hpp"
#include "support/LogCapture.hpp"

namespace pagepop::app {

using namespace pagepop::engine;
namespace {

using platform::AccountSignIn;
using platform::ScriptedSignIn;
using platform::SignInStatusCode;
using Outcome = ScriptedSignIn::Outcome;
// Simulated seconds per frame: 50 frames make one second, however fast they really run.
constexpr float kDt = 0.02f;

// A sign-in, an initiator listening to it, and the upload pop-up (content 0: result,
// content 1: the form), as a scene sets them up.
class SignInFixture : public ::testing::Test {
protected:
    SignInFixture() {
        // A configuration left by an earlier test would win over this one's client id, since the
        // shared one is set only once.
        AccountSignIn::resetConfiguration();
        AccountSignIn::setDefaultInstance(service);
        Screen::setSize(1080, 1920);
        SceneObject& popUpObject = engine.createObject("UploadPopUp");
        RectTransform::of(popUpObject).setSizeDelta({600, 400});
        popUp = &popUpObject.addComponent<PopUpManager>();
        popUp->setup();
        SceneObject* frame = popUpObject.findChild(PopUpManager::kFrameName);
        for (const char* name : {"Result", "Form"}) popUp->content.push_back(frame->createChild(name).handle());

        signIn = &engine.createObject("SignIn").addComponent<SignInTest>();
        signIn->webClientId = "first-client.apps.example";
        SceneObject& initiatorObject = engine.createObject("Initiator");
        // The initiator subscribes when it becomes enabled, so its object stays inactive until the
        // sign-in and the pop-up are assigned. Added to an active object, it would find no sign-in
        // and listen to nothing.
        initiatorObject.setActive(false);
        initiator = &initiatorObject.addComponent<SignInInitiator>();
        initiator->googleSignIn = signIn;
        initiator->popUpUpload = popUp;
        initiatorObject.setActive(true);
        engine.runFrame(kDt);  // before-first-frame calls: configuration built, pop-up closed
    }
    ~SignInFixture() override {
        service->settle();
        AccountSignIn::setDefaultInstance(nullptr);
        AccountSignIn::resetConfiguration();
        Screen::setSize(1280, 720);
    }

    // Runs frames until `done` holds (the sign-in ends on another thread); false after 5 s.
    template <class Done>
    bool runUntil(Done done) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The condition is tested before the time limit, so a result that is already there counts
        // even when the limit has passed. The limit uses real time, while each pass moves the
        // engine's clock on by 0.02 s after about a millisecond's sleep.
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit) return false;
            engine.runFrame(kDt);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) engine.runFrame(kDt);
    }

    Engine engine;
    std::shared_ptr<ScriptedSignIn> service = std::make_shared<ScriptedSignIn>();
    PopUpManager* popUp = nullptr;
    SignInTest* signIn = nullptr;
    SignInInitiator* initiator = nullptr;
    std::vector<std::string> successes;
    std::vector<std::string> failures;
    // Collects the outcomes from the moment of the call. It is kept out of the constructor so that
    // a test can start recording after an earlier sign-in, and it adds to the listener counts that
    // some tests check.
    void record() {
        signIn->OnSignInSuccess.subscribe([this](const std::string& r) { successes.push_back(r); });
        signIn->OnSignInFailed.subscribe([this](const std::string& r) { failures.push_back(r); });
    }
};

TEST_F(SignInFixture, ASuccessfulSignInRaisesTheEmailOnceOnTheMainThreadAndLogsNameAndEmail) {
    test::LogCapture log;
    record();
    std::thread::id raisedOn;
    signIn->OnSignInSuccess.subscribe([&](const std::string&) { raisedOn = std::this_thread::get_id(); });
    service->script(Outcome::succeed({"ada@example.org", "Ada Lovelace", "secret-id-token"}));
    signIn->SignIn();
    ASSERT_TRUE(runUntil([&] { return !successes.empty(); }));
    // Further frames give a wrongly repeated event the chance to show up before the list is
    // compared.
    frames(3);
    EXPECT_EQ(successes, std::vector<std::string>{"ada@example.org"});
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(raisedOn, std::this_thread::get_id());
    EXPECT_TRUE(log.contains(LogKind::Information, "NAME :: Ada Lovelace"));
    EXPECT_TRUE(log.contains(LogKind::Information, "EMAIL :: ada@example.org"));
    // The id token is part of the scripted answer but must not appear in a log line of any kind.
    for (const auto& line : log.lines()) EXPECT_EQ(line.message.find("secret-id-token"), std::string::npos);
    EXPECT_EQ(service->signOutCount(), 0);
    EXPECT_EQ(initiator->email, "ada@example.org");
}

TEST_F(SignInFixture, ACancelledSignInRaisesCanceled) {
    test::LogCapture log;
    record();
    service->script(Outcome::cancel());
    signIn->SignInWithGoogle();
    ASSERT_TRUE(runUntil([&] { return !failures.empty(); }));
    EXPECT_EQ(failures, std::vector<std::string>{"Canceled"});
    // One cancellation gives two lines: the sign-in's own as information and the initiator's as an
    // error.
    EXPECT_EQ(log.count(LogKind::Information, "Canceled"), 1u);
    EXPECT_EQ(log.count(LogKind::Error, "Canceled"), 1u);  // the initiator's line
}

TEST_F(SignInFixture, AFaultReportsOnlyTheFirstInnerFailure) {
    test::LogCapture log;
    record();
    platform::SignInAggregateFailure f;
    f.innerFailures.push_back({SignInStatusCode::NetworkError, "the provider did not answer"});
    f.innerFailures.push_back({SignInStatusCode::InternalError, "second"});
    service->script(Outcome::fault(f));
    signIn->SignIn();
    ASSERT_TRUE(runUntil([&] { return !failures.empty(); }));
    EXPECT_EQ(failures, std::vector<std::string>{"Got Error: NetworkError the provider did not answer"});
    // A fault is logged as an error by the sign-in too, so together with the initiator's line the
    // same text appears twice.
    EXPECT_EQ(log.count(LogKind::Error, "Got Error: NetworkError the provider did not answer"), 2u);
    EXPECT_EQ(log.count(LogKind::Error, "second"), 0u);
}

TEST_F(SignInFixture, AFaultWithoutInnerFailuresIsAnUnexpectedException) {
    record();
    platform::SignInAggregateFailure f;
    f.text = "One or more errors occurred.";
    service->script(Outcome::fault(f));
    signIn->SignIn();
    ASSERT_TRUE(runUntil([&] { return !failures.empty(); }));
    // With no inner failure to name, the aggregate's own text is appended directly, without a
    // space.
    EXPECT_EQ(failures.at(0), "Got Unexpected Exception?!?One or more errors occurred.");
}

TEST_F(SignInFixture, SignOutOnFinishedSignsOutAfterTheSuccessEvent) {
    signIn->signOutOnFinished = true;
    // Starts at -1 so that an event that never ran cannot pass for one that saw 0 sign-outs.
    int signOutsDuringEvent = -1;
    signIn->OnSignInSuccess.subscribe([&](const std::string&) { signOutsDuringEvent = service->signOutCount(); });
    service->script(Outcome::succeed({"ada@example.org", "Ada", ""}));
    signIn->SignIn();
    ASSERT_TRUE(runUntil([&] { return service->signOutCount() == 1; }));
    EXPECT_EQ(signOutsDuringEvent, 0);
    EXPECT_EQ(initiator->email, "ada@example.org");  // kept after the sign-out
}

TEST_F(SignInFixture, TheSharedConfigurationIsSetOnceButItsOptionsAreSwitchedOnEverySignIn) {
    // Outcomes are used up in order, one for each of the two sign-ins below.
    service->script(Outcome::cancel());
    service->script(Outcome::cancel());
    signIn->SignIn();
    auto shared = AccountSignIn::configuration();
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared, signIn->configuration);
    EXPECT_EQ(shared->webClientId, "first-client.apps.example");

    // Three changes before the second sign-in: an option of the shared configuration is switched
    // off, and the component gets another client id and a new configuration object. The call must
    // still carry the first client id, with the email option on again.
    shared->requestEmail = false;
    signIn->webClientId = "second-client.apps.example";
    signIn->configuration = std::make_shared<platform::SignInConfiguration>();
    signIn->SignInWithGoogleSilently();
    const auto calls = service->calls();
    ASSERT_EQ(calls.size(), 2u);
    for (const auto& call : calls) {
        ASSERT_TRUE(call.configuration);
        EXPECT_EQ(call.configuration->webClientId, "first-client.apps.example");
        EXPECT_TRUE(call.configuration->requestEmail);
        EXPECT_TRUE(call.configuration->requestIdToken);
        EXPECT_FALSE(call.configuration->useGameSignIn);
    }
    EXPECT_FALSE(calls[0].silent);
    EXPECT_TRUE(calls[1].silent);
}

TEST_F(SignInFixture, TheUploadFormOpensOneSecondAfterTheSuccessAsContentOne) {
    ASSERT_FALSE(popUp->object().activeSelf());
    service->script(Outcome::succeed({"ada@example.org", "Ada", ""}));
    signIn->SignIn();
    ASSERT_TRUE(runUntil([&] { return initiator->email.has_value(); }));
    frames(48);  // 0.96 s
    EXPECT_FALSE(popUp->object().activeSelf());
    // 48 + 3 frames are 51 * 0.02 = 1.02 s, just past the one-second delay.
    frames(3);
    EXPECT_TRUE(popUp->object().activeSelf());
    EXPECT_TRUE(popUp->content[1]->activeSelf());
    EXPECT_FALSE(popUp->content[0]->activeSelf());
}

TEST_F(SignInFixture, AFailedSignInKeepsTheEarlierEmail) {
    service->script(Outcome::succeed({"ada@example.org", "Ada", ""}));
    service->script(Outcome::fault(SignInStatusCode::NetworkError, "offline"));
    signIn->SignIn();
    ASSERT_TRUE(runUntil([&] { return initiator->email.has_value(); }));
    // Recording begins after the success, so `failures` can only be filled by the second sign-in.
    record();
    signIn->SignIn();
    ASSERT_TRUE(runUntil([&] { return !failures.empty(); }));
    EXPECT_EQ(initiator->email, "ada@example.org");
}

TEST_F(SignInFixture, AnInitiatorWithoutASignInSubscribesToNothing) {
    SceneObject& o = engine.createObject("Lonely");
    o.setActive(false);
    auto& lonely = o.addComponent<SignInInitiator>();
    lonely.popUpUpload = popUp;
    o.setActive(true);
    EXPECT_EQ(signIn->OnSignInSuccess.size(), 1u);  // the fixture's initiator only
    service->script(Outcome::succeed({"ada@example.org", "Ada", ""}));
    signIn->SignIn();
    ASSERT_TRUE(runUntil([&] { return initiator->email.has_value(); }));
    EXPECT_FALSE(lonely.email.has_value());
    // Without a sign-in to listen to, no delayed opening may be scheduled, even though this
    // initiator has the pop-up assigned.
    EXPECT_FALSE(lonely.isInvoking(SignInInitiator::kOpenPopUp));
}

TEST_F(SignInFixture, DisablingTheInitiatorRemovesItsListeners) {
    initiator->setEnabled(false);
    EXPECT_EQ(signIn->OnSignInSuccess.size(), 0u);
    EXPECT_EQ(signIn->OnSignInFailed.size(), 0u);
    initiator->setEnabled(true);
    // Enabling again restores exactly one listener; leftovers from the first time would make it
    // two and handle each success twice.
    EXPECT_EQ(signIn->OnSignInSuccess.size(), 1u);
}

TEST_F(SignInFixture, AnOutcomeForASignInThatIsGoneIsDropped) {
    service->script(Outcome::hold());
    signIn->SignIn();
    // The held task is kept by the test, so it can be finished after the component that started it
    // is gone.
    auto task = service->lastTask();
    signIn->object().destroy();
    // The destruction is carried out by the frame, so it has to run before the outcome is
    // delivered.
    frames(1);
    task->succeed({"ada@example.org", "Ada", ""});
    frames(3);
    // The initiator is still alive and listening, so an email here would mean that the destroyed
    // sign-in had raised its event.
    EXPECT_FALSE(initiator->email.has_value());
}

}  // namespace
}  // namespace pagepop::app

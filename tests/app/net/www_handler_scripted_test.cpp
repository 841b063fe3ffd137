/*
 * Drives an upload and download handler against a scripted HTTP client, so that stalls, failures
 * and late answers happen at chosen frames instead of in real time. A test starts a request,
 * changes what the client reports between frames, and runs frames so that the handler can react.
 * It then checks the recorded results, the log, the overlay and the requests issued. The order
 * matters: a change to an exchange takes effect in the frame run after it, and last() moves to the
 * new request once a stalled one is re-issued.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "NetTest.hpp"

namespace pagepop {

using namespace pagepop::engine;
namespace {

using app::WWWHandler;
using platform::ScriptedHttpClient;
using platform::ScriptedOutcome;
using platform::ThreadPriority;

constexpr const char* kMain = "https://main.example/upload";
constexpr const char* kAlt = "https://alt.example/upload";

// Frames of 5 s; four of them without progress make one stall.
constexpr float kFrame = 5.0f;

class HandlerScripted : public test::NetTest {
protected:
    // Runs after the member initialisers below, so the handler is already placed when the
    // collector addresses are set.
    HandlerScripted() { collectTo("https://collector.example", "https://collector2.example"); }

    void upload(const std::string& url = kMain, const std::string& alt = kAlt, bool showLoading = true) {
        handler.UploadHandle(url, alt, nullptr, recordUpload(), caller, showLoading);
    }

    // Initialised in declaration order after the base class, so the scripted client is set up
    // before the handler is placed; keep this order. The handler and caller are held by reference
    // only.
    std::shared_ptr<ScriptedHttpClient> client = useScriptedClient();
    WWWHandler& handler = placeHandler();
    SceneObject& caller = engine.createObject("Uploader");
};

TEST_F(HandlerScripted, FiveStallsFailAndEveryStalledRequestIsCancelled) {
    // The same address serves as main and alternate, so the count for kMain covers each request,
    // whichever role it was sent in.
    upload(kMain, kMain);
    runFrames(19, kFrame);
    EXPECT_TRUE(results.empty());
    // Stalls fall at frames 4, 8, 12 and 16, each followed by a re-issue: one first request plus
    // four makes five, with four time-outs logged.
    EXPECT_EQ(client->requestCount(kMain), 5u);
    EXPECT_EQ(log.count(LogKind::Information, "Request Time Out!"), 4u);

    engine.runFrame(kFrame);  // the fifth stall in a row
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].text, "Unstable Network Connection");
    EXPECT_FALSE(results[0].success);
    EXPECT_EQ(log.count(LogKind::Information, "Request Time Out!"), 5u);

    // Another 100 s would be enough for five more stalls, so this shows that a failed upload
    // neither issues requests nor reports again.
    runFrames(20, kFrame);
    EXPECT_EQ(client->requestCount(), 5u);
    EXPECT_EQ(results.size(), 1u);
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE("request " + std::to_string(i));
        EXPECT_TRUE(client->exchange(i).cancelled());
        // Only the first request of a phase asks for high priority; re-issues keep the default.
        EXPECT_EQ(client->exchange(i).priority(), i == 0 ? ThreadPriority::High : ThreadPriority::Normal);
    }
    // The stall line is the last error and comes after the last time-out.
    const auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    // Both indices start at 0 and the final comparison is strict, so a missing error line fails
    // the test too.
    std::size_t lastTimeOut = 0;
    std::size_t failure = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].message == "Request Time Out!") lastTimeOut = i;
        if (lines[i].kind == LogKind::Error && lines[i].message == "Unstable Network Connection") failure = i;
    }
    EXPECT_GT(failure, lastTimeOut);
}

TEST_F(HandlerScripted, AReissuedRequestBelowTheStalledProgressStartsTheCountAgain) {
    upload(kMain, kMain);
    engine.runFrame(kFrame);
    client->exchange(0).setProgress(0.5f);  // seen in frame 2; stalls at frame 6
    runFrames(5, kFrame);
    ASSERT_EQ(client->requestCount(), 2u);
    // The new request reads 0, unlike the 0.5 last seen: the count of stalls starts again,
    // so five more stalls are needed (frames 11, 15, 19, 23, 27).
    runFrames(20, kFrame);
    // This is frame 26. Had the stall at frame 6 stayed in the count, the fifth would have come at
    // frame 23 and a result would already be here.
    EXPECT_TRUE(results.empty()) << "failed after " << client->requestCount() << " requests";
    engine.runFrame(kFrame);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].text, "Unstable Network Connection");
    EXPECT_EQ(client->requestCount(), 6u);
}

TEST_F(HandlerScripted, AProgressChangeRestartsTheStallClock) {
    upload();
    runFrames(3, kFrame);  // 15 s without progress
    // Set after frame 3, one frame before the stall that would otherwise come at frame 4. Seen in
    // frame 4, it moves the stall to frame 8.
    client->last().setProgress(0.2f);
    runFrames(4, kFrame);  // the change is seen in the first of these; 15 s without progress follow
    EXPECT_EQ(client->requestCount(), 1u);
    engine.runFrame(kFrame);
    EXPECT_EQ(client->requestCount(), 2u);
    // A stall repeats the request to the same address; it does not switch to the alternate.
    EXPECT_EQ(client->last().url(), kMain);
    EXPECT_EQ(log.count(LogKind::Information, "Request Time Out!"), 1u);
}

TEST_F(HandlerScripted, BodyBytesGoingOutHoldOffAStallButResetNoCount) {
    upload();
    // A slow upload: a few bytes more every frame for 200 s, no answer yet.
    for (int frame = 1; frame <= 40; ++frame) {
        client->last().setBytesSent(frame * 1000);
        engine.runFrame(kFrame);
    }
    EXPECT_EQ(client->requestCount(), 1u);
    EXPECT_EQ(log.count(LogKind::Information, "Request Time Out!"), 0u);
    // Then nothing: stall, and the re-issued post sends its form again from 0.
    runFrames(4, kFrame);
    ASSERT_EQ(client->requestCount(), 2u);
    // Each round moves bytes for three frames and then idles for four, giving one stall. With the
    // stall before the loop, rounds 2 to 5 bring the count to five although bytes moved in
    // between.
    for (int reissue = 2; reissue <= 5; ++reissue) {
        for (int b = 1; b <= 3; ++b) {
            client->last().setBytesSent(b * 40000);
            engine.runFrame(kFrame);
        }
        runFrames(4, kFrame);
        // Rounds 2 to 4 each end in a re-issue, giving 3, 4 and 5 requests. Round 5 ends in the
        // failure, so the count stays at 5.
        ASSERT_EQ(client->requestCount(), static_cast<std::size_t>(reissue == 5 ? 5 : reissue + 1));
    }
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].text, "Unstable Network Connection");
}

TEST_F(HandlerScripted, SteadyProgressHasNoTimeLimit) {
    upload();
    for (int frame = 1; frame <= 400; ++frame) {  // 2000 s
        // Progress rises by only 0.001 a frame, reaching 0.4 at the end: even a tiny change keeps
        // the request alive.
        client->last().setProgress(static_cast<float>(frame) / 1000.0f);
        engine.runFrame(kFrame);
    }
    EXPECT_EQ(client->requestCount(), 1u);
    EXPECT_TRUE(results.empty());
    client->last().succeed("done at last");
    engine.runFrame(kFrame);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].text, "done at last");
    EXPECT_TRUE(results[0].success);
}

TEST_F(HandlerScripted, StallsAfterTheSwitchReissueToTheAlternateUrl) {
    client->script(kMain, ScriptedOutcome::failure("HTTP/1.1 502 Bad Gateway", "gateway"));
    upload();
    // Five stalls take 20 frames; the other five leave room for the main address to fail and the
    // switch to happen first.
    runFrames(25, kFrame);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].text, "Unstable Network Connection");
    EXPECT_EQ(client->requestCount(kMain), 1u);
    // Five requests here mean that the alternate gets a full allowance of five stalls; the failure
    // at the main address uses up none of it.
    EXPECT_EQ(client->requestCount(kAlt), 5u);
    // Exchange 0 went to the main address, so exchange 1 opens the alternate phase and asks for
    // high priority again; exchange 2 is its first re-issue.
    EXPECT_EQ(client->exchange(1).priority(), ThreadPriority::High);
    EXPECT_EQ(client->exchange(2).priority(), ThreadPriority::Normal);
    EXPECT_EQ(log.count(LogKind::Information, "Using alternate URL."), 1u);
}

// The match is a case-sensitive search for the full exception name anywhere in the error text, so
// a prefix or a lower-case spelling still counts as failure.
TEST_F(HandlerScripted, OnlyAnEndOfStreamErrorCountsAsSuccess) {
    struct Case {
        std::string error;
        bool success;
    };
    const std::vector<Case> cases = {
        {"java.io.EOFException", true},
        {"stream reset: java.io.EOFException: unexpected end of stream", true},
        {"java.io.EOF", false},
        {"java.io.eofexception", false},
        {"HTTP/1.1 500 Internal Server Error", false},
    };
    for (const Case& c : cases) {
        for (const bool download : {false, true}) {
            SCOPED_TRACE(c.error + (download ? " (download)" : " (upload)"));
            // The fixture is shared by all ten passes, so results and log are emptied here, while
            // the request counts keep growing and are compared with a starting value.
            results.clear();
            log.clear();
            const std::size_t before = client->requestCount(kMain) + client->requestCount(kAlt);
            client->script(kMain, ScriptedOutcome::failure(c.error, "body"));
            // A success must not reach the alternate URL: unscripted, it would hang there.
            if (!c.success)
                client->script(kAlt, ScriptedOutcome::failure("HTTP/1.1 500 Internal Server Error", "alt body"));
            if (download)
                handler.DownloadHandle(kMain, kAlt, nullptr, recordDownload(), caller, true);
            else
                upload();
            // One short frame is enough even for a failure: the main error, the switch and the
            // alternate's error are all handled within it.
            engine.runFrame(0.1f);

            ASSERT_EQ(results.size(), 1u);
            EXPECT_EQ(results[0].success, c.success);
            EXPECT_EQ(client->requestCount(kMain) + client->requestCount(kAlt) - before, c.success ? 1u : 2u);
            if (c.success) {
                // An upload hands the received body over as text; a download leaves the text empty
                // and delivers the body as bytes.
                EXPECT_EQ(results[0].text, download ? "" : "body");
                if (download) {
                    EXPECT_EQ(results[0].bytes, std::optional<std::string>("body"));
                }
                EXPECT_EQ(log.count(LogKind::Error), 0u);
            } else {
                // After two failures the caller gets the body of the alternate's answer, not the
                // main one's, and one error is logged for each address. A failed download carries
                // no bytes.
                EXPECT_EQ(results[0].text, "alt body");
                EXPECT_FALSE(results[0].bytes.has_value());
                EXPECT_EQ(log.count(LogKind::Error), 2u);
            }
        }
    }
}

TEST_F(HandlerScripted, CallbackSeesTheOverlayStillOnAndAnyEndSwitchesItOff) {
    bool overlayAtCallback = false;
    // The order of the two uploads matters: if the long one ran second, its pass would switch the
    // overlay on again in the frame where the short one ends, hiding the switch-off.
    upload("https://main.example/long", kAlt, true);  // its passes come first in each frame
    handler.UploadHandle(kMain, kAlt, nullptr, [&](const std::string&, bool) { overlayAtCallback = overlayOn(handler); },
                         caller, true);
    engine.runFrame(0.1f);
    ASSERT_TRUE(overlayOn(handler));

    // Exchanges are numbered in the order issued, so 1 is the short upload and 0 the long one.
    client->exchange(1).succeed("short done");
    engine.runFrame(0.1f);
    EXPECT_TRUE(overlayAtCallback);
    EXPECT_FALSE(overlayOn(handler)) << "an ending request switches the overlay off";
    engine.runFrame(0.1f);
    EXPECT_TRUE(overlayOn(handler)) << "the one still running switches it on again";

    client->exchange(0).succeed("long done");
    engine.runFrame(0.1f);
    EXPECT_FALSE(overlayOn(handler));
}

TEST_F(HandlerScripted, AnAnswerInTheFrameTheCallerGoesIsStillAbandoned) {
    // destroy() takes effect at the end of the frame: the caller is still readable while the
    // answer is handled, and must count as gone all the same.
    struct Case {
        const char* name;
        bool download;
        bool destroy;
        const char* line;
    };
    // Only an upload tells a destroyed caller from an inactive one and names the scene and object;
    // a download logs the same line for both.
    const Case cases[] = {
        {"upload, deactivated", false, false, "Scene : untitled, Object : Uploader, WWW abort, Caller Object is not active!"},
        {"upload, destroyed", false, true, "Scene : untitled, Object : Uploader, WWW abort, Caller Object is not exists!"},
        {"download, deactivated", true, false, "WWW abort, Caller Object is not active!"},
        {"download, destroyed", true, true, "WWW abort, Caller Object is not active!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        results.clear();
        log.clear();
        SceneObject& who = engine.createObject("Uploader");
        if (c.download)
            handler.DownloadHandle(kMain, kAlt, nullptr, recordDownload(), who, true);
        else
            handler.UploadHandle(kMain, kAlt, nullptr, recordUpload(), who, true);
        engine.runFrame(0.1f);
        // The answer and the caller's departure are both set before the same frame, so the handler
        // meets a finished request whose caller has just gone.
        client->last().succeed("too late");
        if (c.destroy)
            who.destroy();
        else
            who.setActive(false);
        engine.runFrame(0.1f);
        EXPECT_TRUE(results.empty());
        EXPECT_EQ(log.count(LogKind::Information, c.line), 1u);
        // A deactivated caller still exists and is removed here, with the next frame completing
        // it. A destroyed one went at the end of the previous frame, so its reference must not be
        // used again.
        if (!c.destroy) who.destroy();
        engine.runFrame(0.1f);
    }
}

}  // namespace
}  // namespace pagepop

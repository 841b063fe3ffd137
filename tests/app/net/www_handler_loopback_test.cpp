/*
 * Tests WWWHandler with the real HTTP client against loopback servers: answers, stalls, retries on
 * the alternate URL, aborts when the caller goes away, certificate checks and the life of the
 * handler object itself. A request is started with UploadHandle or DownloadHandle, frames are run
 * until the recorded callback has a result, and then the overlay, the log, the server's requests
 * and the collector's reports are compared. Two clocks matter here: transfers take real time,
 * while the stall limit follows the game time passed to each frame, so tests wait for a request to
 * arrive before they advance the game clock.
 */
#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "NetTest.hpp"
#include "app/net/ErrorLogCollector.hpp"
#include "support/RawResponseServer.hpp"
#include "support/UploadPayload.hpp"

namespace pagepop {

using namespace pagepop::engine;
namespace {

using app::ErrorLogCollector;
using app::WWWHandler;
using platform::HttpForm;
using test::LoopbackReply;
using test::LoopbackServer;
using test::RawResponseServer;
using test::RecordedRequest;
using ::testing::HasSubstr;
using ::testing::Not;

// Returns a readable marker for a missing part, such as <missing k>, so that a comparison fails
// with the name in its message and no null pointer is followed.
std::string field(const RecordedRequest& r, std::string_view name) {
    const RecordedRequest::Part* p = r.part(name);
    return p ? p->content : std::string("<missing ") + std::string(name) + ">";
}

class HandlerOnLoopback : public test::NetTest {
protected:
    // Both reporting hosts are the same server, so a report is counted wherever it is sent.
    HandlerOnLoopback() {
        client = useRealClient();
        collectTo(collector.url("/"), collector.url("/"));
    }
    ~HandlerOnLoopback() override {
        // Drops the client and then the fixture's own pointer, while the servers it may still be
        // talking to exist.
        dropClient();
        client.reset();
    }

    // The collector's reports that WWWHandler sent itself (not those of the log hook).
    [[nodiscard]] std::vector<RecordedRequest> explicitReports() const {
        std::vector<RecordedRequest> out;
        for (const RecordedRequest& r : collector.requests())
            if (field(r, "object_caller") != ErrorLogCollector::kLogHookCaller) out.push_back(r);
        return out;
    }

    LoopbackServer server;
    LoopbackServer collector;
    std::shared_ptr<platform::CurlHttpClient> client;
    // Placed during member initialization, before the constructor body makes the client. Two tests
    // destroy this object to work with a handler of their own and must not use the reference
    // afterwards.
    WWWHandler& handler = placeHandler();
    SceneObject& caller = engine.createObject("Uploader");
};

TEST_F(HandlerOnLoopback, DeliversTheAnswerOnceAsPostOrGet) {
    struct Case {
        const char* name;
        bool download;
        bool withForm;
        const char* method;
    };
    const Case cases[] = {
        {"upload with a form", false, true, "POST"},
        {"upload without a form", false, false, "GET"},
        {"download with a form", true, true, "POST"},
        {"download without a form", true, false, "GET"},
    };
    server.setReply("/ok", LoopbackReply::ok("thanks"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRequests();
        results.clear();
        HttpForm form;
        form.addField("field", "value");
        // The form alone decides the method: a null pointer gives GET and a form gives POST, for
        // uploads and downloads alike.
        const HttpForm* f = c.withForm ? &form : nullptr;
        if (c.download)
            handler.DownloadHandle(server.url("/ok"), server.url("/alt"), f, recordDownload(), caller, true);
        else
            handler.UploadHandle(server.url("/ok"), server.url("/alt"), f, recordUpload(), caller, true);

        ASSERT_TRUE(runUntil([&] { return !results.empty(); }));
        // Runs on for three frames after the first result, so that a second delivery would show in
        // the count.
        runFrames(3, 0.1f);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_TRUE(results[0].success);
        if (c.download) {
            // A download delivers its body as bytes and leaves the text empty, whereas an upload
            // delivers text.
            EXPECT_EQ(results[0].text, "");
            EXPECT_EQ(results[0].bytes, std::optional<std::string>("thanks"));
        } else {
            EXPECT_EQ(results[0].text, "thanks");
        }
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, c.method);
        EXPECT_EQ(requests[0].path, "/ok");
        if (c.withForm) {
            EXPECT_EQ(field(requests[0], "field"), "value");
        }
        EXPECT_FALSE(overlayOn(handler));
    }
    // Checked over all four cases: a first answer that succeeds must touch neither the alternate
    // URL nor the error log.
    EXPECT_EQ(log.count(LogKind::Information, "Using alternate URL."), 0u);
    EXPECT_EQ(log.count(LogKind::Error), 0u);
}

TEST_F(HandlerOnLoopback, OverlayIsOnWhileAShowingRequestRunsAndOffWhenAnyEnds) {
    for (const bool showLoading : {true, false}) {
        SCOPED_TRACE(showLoading ? "showLoading" : "no loading");
        results.clear();
        server.setReply("/slow", LoopbackReply::stall(200, "late"));
        handler.UploadHandle(server.url("/slow"), server.url("/slow"), nullptr, recordUpload(), caller, showLoading);
        // Waits until the server holds the request, so the overlay is checked during a running
        // transfer and not before or after one.
        ASSERT_TRUE(server.waitForStalled(1));
        runFrames(3, 0.1f);
        // With showLoading false the overlay stays off for the whole transfer.
        EXPECT_EQ(overlayOn(handler), showLoading);

        handler.canvas->setActive(true);  // as another request would
        server.setReply("/slow", LoopbackReply::ok("late"));
        server.releaseStalls();
        ASSERT_TRUE(runUntil([&] { return !results.empty(); }));
        EXPECT_EQ(results[0].text, "late");
        // The overlay is a plain switch and not a counter: a request that never turned it on still
        // turns it off when it ends, even if another one had set it.
        EXPECT_FALSE(overlayOn(handler));
    }
}

TEST_F(HandlerOnLoopback, FiveStallsInARowFailWithoutASixthRequest) {
    // The same stalling reply serves every attempt, because the main and alternate URLs are equal
    // here.
    server.setReply("/stall", LoopbackReply::stall());
    const std::string url = server.url("/stall");
    handler.UploadHandle(url, url, nullptr, recordUpload(), caller, true);

    for (std::size_t stall = 1; stall <= 5; ++stall) {
        SCOPED_TRACE("stall " + std::to_string(stall));
        // Real time for the request to arrive; no game time passes meanwhile.
        ASSERT_TRUE(runUntil([&] { return server.stalledCount() >= stall; }));
        // While fewer than five stalls have passed, the caller hears nothing and the overlay stays
        // on, since each stall leads to a new request.
        EXPECT_TRUE(results.empty());
        EXPECT_TRUE(overlayOn(handler));
        // The present stall has not been timed out yet, so at the third one the line has been
        // logged twice.
        EXPECT_EQ(log.count(LogKind::Information, "Request Time Out!"), stall - 1);
        // Four frames of 5 s are enough to pass the stall limit. The last round has no new request
        // to wait for, so the loop ends with the failure delivered.
        runFrames(4, 5.0f);  // 20 s without progress
    }

    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].text, "Unstable Network Connection");
    EXPECT_FALSE(results[0].success);
    EXPECT_EQ(log.count(LogKind::Information, "Request Time Out!"), 5u);
    EXPECT_EQ(log.count(LogKind::Error, "Unstable Network Connection"), 1u);
    EXPECT_FALSE(overlayOn(handler));
    // First allows real time for a sixth request to arrive, then 50 s of game time, since a late
    // retry could be driven by either clock.
    EXPECT_FALSE(server.waitForRequests(6, std::chrono::milliseconds(300)));
    runFrames(10, 5.0f);
    EXPECT_EQ(server.requestCount(), 5u);
    EXPECT_EQ(results.size(), 1u);
    // Every stalled transfer was cancelled, none runs on unwatched.
    EXPECT_TRUE(runUntil([&] { return client->transfersInFlight() == 0; }));
}

// The server reads the whole form and never answers. Every re-issued post sends the form
// again from its first byte; that must not count as progress, or the fifth stall never comes.
TEST_F(HandlerOnLoopback, AServerThatTakesTheFormAndNeverAnswersFailsAfterFiveStalls) {
    LoopbackServer secure(LoopbackServer::Options{.https = true});
    secure.setReply(LoopbackReply::stall());
    Settings settings;
    settings.set("http.caBundle", secure.caBundle().string());
    // Replaces the fixture's client with one that accepts this server's CA; the plain-HTTP
    // collector is unaffected by that.
    client = useRealClient(settings);
    // The form has to outlast the first post, because each of the five attempts sends it again.
    const HttpForm form = test::uploadForm(test::texturePng(3));
    const std::string url = secure.url("/upload");
    handler.UploadHandle(url, url, &form, recordUpload(), caller, true);

    for (std::size_t stall = 1; stall <= 5; ++stall) {
        SCOPED_TRACE("stall " + std::to_string(stall));
        ASSERT_TRUE(runUntil([&] { return secure.stalledCount() >= stall; }));
        // The whole form is out before the game clock runs on.
        ASSERT_TRUE(runUntil([&] { return client->transfersInFlight() == 1; }));
        // Frames of zero length let the handler take note of how much has been sent while no stall
        // time builds up. The 25 s that follow then pass without new progress.
        runFrames(2, 0.0f);
        runFrames(5, 5.0f);  // 25 s without an answer
    }
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].text, "Unstable Network Connection");
    EXPECT_FALSE(results[0].success);
    EXPECT_EQ(log.count(LogKind::Information, "Request Time Out!"), 5u);
    EXPECT_EQ(secure.requestCount(), 5u);
    EXPECT_FALSE(overlayOn(handler));
    secure.releaseStalls();
}

// A collector host that accepts every report and never answers: reports go through a client
// of their own, give up after their time limit, and only so many wait, so the user's
// requests go on being served.
TEST_F(HandlerOnLoopback, HangingReportsHoldUpNoUserRequest) {
    dropClient();  // the clients as the app makes them
    collector.setReply(LoopbackReply::stall());
    server.setReply("/fail", LoopbackReply::withStatus(500, "down"));
    server.setReply("/ok", LoopbackReply::ok("served"));
    const std::string fail = server.url("/fail");
    (void)ErrorLogCollector::instance();
    engine.runFrame(0.0f);  // its log hook is on from its first frame
    constexpr int kFailures = 10;  // three reports each: two error lines and the explicit one
    // The URL is its own alternate, so each upload fails twice before it ends and reports. Ten of
    // them make up to 30 reports, far more than the collector keeps.
    for (int i = 0; i < kFailures; ++i) handler.UploadHandle(fail, fail, nullptr, recordUpload(), caller, false);
    ASSERT_TRUE(runUntil([&] { return results.size() == kFailures; }));
    // Reports have four transfers of their own; the rest of the eight kept wait behind them.
    ASSERT_TRUE(runUntil([&] { return collector.stalledCount() >= 4; }));
    // At least the explicit reports beyond the eight kept were dropped, one line each.
    EXPECT_GE(log.count(LogKind::Information, ErrorLogCollector::kDroppedLine), kFailures - ErrorLogCollector::kMaxReports);

    const std::string ok = server.url("/ok");
    handler.UploadHandle(ok, ok, nullptr, recordUpload(), caller, false);
    ASSERT_TRUE(runUntil([&] { return results.size() == kFailures + 1; }));
    // This is the point of the test: the answer arrives while the collector's transfers are still
    // hanging.
    EXPECT_EQ(results.back().text, "served");
    EXPECT_TRUE(results.back().success);

    // Past the limit each waiting report is cancelled, tries the alternate (which hangs too),
    // gives up again, and ends.
    const auto failedBefore = log.count(LogKind::Information, "Failed Collecting Error!");
    // Each round adds 40 s of game time, one to use up the limit on the main host and one for the
    // alternate host.
    runFrames(8, 5.0f);
    runFrames(8, 5.0f);
    // Each kept report ends exactly once, with a single failure line after both hosts have been
    // given up.
    EXPECT_EQ(log.count(LogKind::Information, "Failed Collecting Error!") - failedBefore, ErrorLogCollector::kMaxReports);
    collector.releaseStalls();
}

// A long error body reaches the log and the collector as a short prefix only, and one
// announced past http.maxResponseBytes is refused before any of it arrives.
TEST_F(HandlerOnLoopback, LongErrorBodiesAreLoggedAndReportedAsAPrefix) {
    for (const bool limited : {false, true}) {
        SCOPED_TRACE(limited ? "over the limit" : "within the limit");
        Settings settings;
        // The limit of 100000 bytes lies below the 300000-byte body, so the limited pass is
        // refused on the announced length, and the other pass reads the body in full.
        if (limited) settings.set("http.maxResponseBytes", 100000.0);
        client = useRealClient(settings);
        results.clear();
        log.clear();
        collector.clearRequests();
        (void)ErrorLogCollector::instance();
        engine.runFrame(0.0f);  // its log hook is on from its first frame
        server.setReply("/big", LoopbackReply::withStatus(500, std::string(300000, 'x')));
        const std::string url = server.url("/big");
        handler.UploadHandle(url, url, nullptr, recordUpload(), caller, false);
        ASSERT_TRUE(runUntil([&] { return !results.empty(); }));
        EXPECT_FALSE(results[0].success);
        // The limit on log lines does not apply to the callback, which gets all 300000 characters,
        // or none when the answer was refused.
        EXPECT_EQ(results[0].text.size(), limited ? 0u : 300000u);  // the callback has it all
        for (const auto& line : log.lines()) EXPECT_LE(line.message.size(), 4096u);
        // Waits for all three reports, one sent by the handler and two by the log hook, so the
        // length checks below cover both kinds.
        ASSERT_TRUE(runUntil([&] { return explicitReports().size() == 1 && collector.requestCount() == 3; }));
        for (const auto& report : collector.requests()) {
            EXPECT_LE(field(report, "error_text").size(), 4096u);
            EXPECT_LE(field(report, "error_type").size(), 4096u);
        }
        // A refused answer has no body to quote, so the reason stands in error_type. Otherwise the
        // shortened body stands in error_text and ends with its full size.
        if (limited) {
            EXPECT_THAT(field(explicitReports()[0], "error_type"), HasSubstr("Response larger than 100000 bytes"));
        } else {
            EXPECT_THAT(field(explicitReports()[0], "error_text"), HasSubstr("... (300000 bytes)"));
        }
    }
}

TEST_F(HandlerOnLoopback, TriesTheAlternateUrlOnceAfterAnErrorAndReportsTheMainUrl) {
    struct Case {
        const char* name;
        LoopbackReply main;
        LoopbackReply alternate;
        bool alternateIsMain;
        bool success;
        std::string text;
        std::size_t mainHits;
        std::size_t alternateHits;
        std::string reportedError;  // empty: no report
    };
    // The result is that of the last attempt. When the main URL gives 500 and the alternate 503,
    // the callback gets the alternate's body and the report names 503.
    const std::vector<Case> cases = {
        {"main answers", LoopbackReply::ok("main ok"), LoopbackReply::ok("alt ok"), false, true, "main ok", 1, 0, ""},
        {"main fails, alternate answers", LoopbackReply::withStatus(500, "main down"), LoopbackReply::ok("alt ok"),
         false, true, "alt ok", 1, 1, ""},
        {"both fail", LoopbackReply::withStatus(500, "main down"), LoopbackReply::withStatus(503, "alt down"), false,
         false, "alt down", 1, 1, "HTTP/1.1 503 Service Unavailable"},
        {"main closes mid-response", LoopbackReply::closeMidResponse(), LoopbackReply::withStatus(500, "alt down"),
         false, false, "alt down", 1, 1, "HTTP/1.1 500 Internal Server Error"},
        {"alternate URL is the main URL", LoopbackReply::withStatus(500, "down"), LoopbackReply::ok("unused"), true,
         false, "down", 2, 0, "HTTP/1.1 500 Internal Server Error"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own pair of paths, /main0 and /alt0, then /main1 and /alt1, so replies
        // set for one case cannot serve another. The index moves on in the second line.
        const std::string mainPath = "/main" + std::to_string(index);
        const std::string altPath = "/alt" + std::to_string(index++);
        server.setReply(mainPath, c.main);
        server.setReply(altPath, c.alternate);
        server.clearRequests();
        collector.clearRequests();
        results.clear();
        log.clear();
        const std::string mainUrl = server.url(mainPath);
        // With equal URLs the retry goes to the main path, which is why that case expects two main
        // hits and none on the alternate.
        const std::string altUrl = c.alternateIsMain ? mainUrl : server.url(altPath);
        HttpForm form;
        form.addField("k", "v");

        handler.UploadHandle(mainUrl, altUrl, &form, recordUpload(), caller, true);
        ASSERT_TRUE(runUntil([&] { return !results.empty(); }));

        EXPECT_EQ(results[0].text, c.text);
        EXPECT_EQ(results[0].success, c.success);
        std::size_t mainHits = 0;
        std::size_t altHits = 0;
        for (const RecordedRequest& r : server.requests()) {
            (r.path == mainPath ? mainHits : altHits) += 1;
            // Checked for every request, so the retry is shown to carry the form again.
            EXPECT_EQ(field(r, "k"), "v");
        }
        EXPECT_EQ(mainHits, c.mainHits);
        EXPECT_EQ(altHits, c.alternateHits);
        // The line is logged once for each request after the first: one hit gives 1 - 1 = 0 lines
        // and two hits give 2 - 1 = 1.
        EXPECT_EQ(log.count(LogKind::Information, "Using alternate URL."), c.mainHits + c.alternateHits - 1);
        if (c.reportedError.empty()) {
            EXPECT_EQ(log.count(LogKind::Error), 0u);
            EXPECT_EQ(log.count(LogKind::Information, "Collecting Error Log..."), 0u);
            continue;
        }
        EXPECT_EQ(log.count(LogKind::Error, "Scene : untitled, Object : Uploader, Error : " + c.reportedError), 1u);
        // A failure writes two error lines, the one above with scene, object and error, and this
        // one with the body of the last answer.
        EXPECT_EQ(log.count(LogKind::Error, c.text), 1u);
        ASSERT_TRUE(runUntil([&] { return !explicitReports().empty(); }));
        const auto reports = explicitReports();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].path, ErrorLogCollector::kScriptPath);
        // The report names the main URL even when the last failure came from the alternate one.
        EXPECT_EQ(field(reports[0], "url"), mainUrl);
        EXPECT_EQ(field(reports[0], "object_caller"), "Uploader");
        EXPECT_EQ(field(reports[0], "error_type"), c.reportedError);
        EXPECT_EQ(field(reports[0], "error_text"), c.text);
    }
}

TEST_F(HandlerOnLoopback, AFailedUploadWhileTheCollectorRunsGivesThreeReports) {
    // With a running collector the two error lines are reported by the log hook as well, on top of
    // the report the handler sends itself.
    engine.createObject("Reporter").addComponent<ErrorLogCollector>();
    engine.runFrame(0.0f);  // its first frame: the log hook is on from here
    server.setReply("/fail", LoopbackReply::withStatus(500, "no luck"));
    const std::string url = server.url("/fail");

    handler.UploadHandle(url, url, nullptr, recordUpload(), caller, true);
    ASSERT_TRUE(runUntil([&] { return !results.empty(); }));
    ASSERT_TRUE(runUntil([&] { return collector.requestCount() >= 3; }));
    // Having reached three, waits another 300 ms to show that no fourth report follows, for
    // instance one set off by the reporting itself.
    EXPECT_FALSE(collector.waitForRequests(4, std::chrono::milliseconds(300)));
    runFrames(3, 0.1f);

    const std::string errorLine = "Scene : untitled, Object : Uploader, Error : HTTP/1.1 500 Internal Server Error";
    // A multiset ignores the order in which the two reports arrive but still keeps duplicates, so
    // a line reported twice would fail the comparison.
    std::multiset<std::string> hookErrors;
    std::size_t explicitCount = 0;
    for (const RecordedRequest& r : collector.requests()) {
        EXPECT_EQ(field(r, "bundle_id"), "com.example.pagepop_1.2.3_PC");
        EXPECT_EQ(field(r, "device_type"), "Test Rig x86_64");
        // The hook's reports have the app's id as their url and a stack trace as their text, while
        // the handler's own report has the real URL and the server's body.
        if (field(r, "object_caller") == ErrorLogCollector::kLogHookCaller) {
            EXPECT_EQ(field(r, "url"), "com.example.pagepop");
            EXPECT_FALSE(field(r, "error_text").empty()) << "the stack trace";
            hookErrors.insert(field(r, "error_type"));
        } else {
            ++explicitCount;
            EXPECT_EQ(field(r, "url"), url);
            EXPECT_EQ(field(r, "object_caller"), "Uploader");
            EXPECT_EQ(field(r, "error_type"), "HTTP/1.1 500 Internal Server Error");
            EXPECT_EQ(field(r, "error_text"), "no luck");
        }
    }
    EXPECT_EQ(hookErrors, (std::multiset<std::string>{errorLine, "no luck"}));
    EXPECT_EQ(explicitCount, 1u);
}

TEST_F(HandlerOnLoopback, LosingTheCallerAbandonsAndCancelsTheRequest) {
    enum class Loss { Deactivate, DeactivateParent, Destroy };
    struct Case {
        const char* name;
        bool download;
        Loss loss;
        std::string line;
    };
    // Upload lines name the scene and the object and tell a missing caller from an inactive one.
    // Download lines do neither: a destroyed caller gives the same text as a deactivated one.
    const std::string upload = "Scene : untitled, Object : Uploader, WWW abort, Caller Object is ";
    const std::vector<Case> cases = {
        {"upload, caller deactivated", false, Loss::Deactivate, upload + "not active!"},
        {"upload, caller's parent deactivated", false, Loss::DeactivateParent, upload + "not active!"},
        {"upload, caller destroyed", false, Loss::Destroy, upload + "not exists!"},
        {"download, caller deactivated", true, Loss::Deactivate, "WWW abort, Caller Object is not active!"},
        {"download, caller destroyed", true, Loss::Destroy, "WWW abort, Caller Object is not active!"},
    };
    server.setReply("/stall", LoopbackReply::stall());
    // Counts over all cases, because the server's stalled requests add up: the first case waits
    // for one, the fifth for five.
    std::size_t started = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The caller sits below a parent of its own, so that one case can switch off the parent
        // and leave the caller's own flag alone.
        SceneObject& screen = engine.createObject("Screen");
        SceneObject& who = screen.createChild("Uploader");
        log.clear();
        if (c.download)
            handler.DownloadHandle(server.url("/stall"), server.url("/stall"), nullptr, recordDownload(), who, true);
        else
            handler.UploadHandle(server.url("/stall"), server.url("/stall"), nullptr, recordUpload(), who, true);
        who.setName("Renamed");  // the line names the caller as it was called at the start
        ASSERT_TRUE(server.waitForStalled(++started));
        runFrames(2, 0.1f);
        ASSERT_TRUE(overlayOn(handler));

        switch (c.loss) {
            case Loss::Deactivate: who.setActive(false); break;
            case Loss::DeactivateParent: screen.setActive(false); break;
            case Loss::Destroy: who.destroy(); break;
        }
        runFrames(3, 0.1f);

        EXPECT_EQ(log.count(LogKind::Information, c.line), 1u);
        // The shorter text matches every form of the line, so this shows that no second abort line
        // with other words was written.
        EXPECT_EQ(log.count(LogKind::Information, "WWW abort"), 1u);
        EXPECT_EQ(log.count(LogKind::Error), 0u);
        EXPECT_FALSE(overlayOn(handler));
        // Giving up on the result is not enough: the transfer itself has to be cancelled, or it
        // would go on holding a connection.
        EXPECT_TRUE(runUntil([&] { return client->transfersInFlight() == 0; }));
        screen.destroy();
    }
    // Lets the held answers go after every caller is lost, so a callback that was still waiting
    // would now fire and fill results.
    server.releaseStalls();
    runFrames(5, 0.1f);
    EXPECT_TRUE(results.empty());
}

TEST_F(HandlerOnLoopback, ChecksCertificatesAndFailsAsAnErrorOnAWrongOne) {
    LoopbackServer secure(LoopbackServer::Options{.https = true});
    // Serves only as the source of a CA that did not sign the other server's certificate.
    LoopbackServer stranger(LoopbackServer::Options{.https = true});
    secure.setReply(LoopbackReply::ok("secure ok"));
    for (const bool trusted : {true, false}) {
        SCOPED_TRACE(trusted ? "trusted" : "certificate from an unknown authority");
        Settings settings;
        settings.set("http.caBundle", (trusted ? secure : stranger).caBundle().string());
        // The CA bundle is passed in when a client is made, so each pass needs a new one.
        client = useRealClient(settings);
        results.clear();
        log.clear();
        collector.clearRequests();
        secure.clearRequests();
        const std::string url = secure.url("/upload");

        handler.UploadHandle(url, url, nullptr, recordUpload(), caller, true);
        ASSERT_TRUE(runUntil([&] { return !results.empty(); }));

        EXPECT_EQ(results[0].success, trusted);
        EXPECT_EQ(results[0].text, trusted ? "secure ok" : "");
        // With the wrong CA the connection ends during the handshake, so the server never sees a
        // request, although the client tries twice.
        EXPECT_EQ(secure.requestCount(), trusted ? 1u : 0u);
        if (trusted) continue;
        EXPECT_EQ(log.count(LogKind::Information, "Using alternate URL."), 1u);
        ASSERT_EQ(log.count(LogKind::Error, "Scene : untitled, Object : Uploader, Error : "), 1u);
        // The client's own error text can mention the address it tried, so every logged line is
        // searched for it. The report checked below does carry the full URL.
        for (const auto& line : log.lines()) EXPECT_THAT(line.message, Not(HasSubstr("127.0.0.1")));
        ASSERT_TRUE(runUntil([&] { return !explicitReports().empty(); }));
        EXPECT_EQ(field(explicitReports()[0], "url"), url);
        EXPECT_THAT(field(explicitReports()[0], "error_type"), HasSubstr("certificate"));
    }
}

TEST_F(HandlerOnLoopback, AnEndOfStreamErrorCountsAsSuccess) {
    struct Case {
        const char* name;
        bool download;
        const char* statusLine;
        bool success;
        std::size_t requests;
    };
    // The two end-of-stream cases need a single request. The ordinary 500 is sent again to the
    // same URL and so counts two.
    const Case cases[] = {
        {"upload, reason carries the end of stream", false, "HTTP/1.1 500 java.io.EOFException", true, 1},
        {"download, reason carries the end of stream", true, "HTTP/1.1 500 java.io.EOFException", true, 1},
        {"upload, ordinary server error", false, "HTTP/1.1 500 Internal Server Error", false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The announced length of 7 is exactly that of the body, partial, so the answer is
        // complete and only its status line decides the outcome.
        RawResponseServer raw(std::string(c.statusLine) +
                              "\r\nContent-Type: text/plain\r\nContent-Length: 7\r\nConnection: close\r\n\r\npartial");
        results.clear();
        log.clear();
        const std::string url = raw.url("/x");
        if (c.download)
            handler.DownloadHandle(url, url, nullptr, recordDownload(), caller, false);
        else
            handler.UploadHandle(url, url, nullptr, recordUpload(), caller, false);
        ASSERT_TRUE(runUntil([&] { return !results.empty(); }));

        EXPECT_EQ(results[0].success, c.success);
        if (c.download && c.success) {
            EXPECT_EQ(results[0].text, "");
            // The bytes received with the end-of-stream status are handed over as a normal
            // download.
            EXPECT_EQ(results[0].bytes, std::optional<std::string>("partial"));
        } else {
            EXPECT_EQ(results[0].text, "partial");
        }
        // The server counts an answer once it has sent it, which can be after the client read it.
        EXPECT_TRUE(runUntil([&] { return raw.requestCount() >= c.requests; }));
        EXPECT_EQ(raw.requestCount(), c.requests);
        EXPECT_EQ(log.count(LogKind::Information, "Using alternate URL."), c.requests - 1);
        // Error lines are expected exactly when the request fails, so an end-of-stream answer must
        // leave none.
        EXPECT_EQ(log.count(LogKind::Error) == 0, c.success);
    }
}

TEST_F(HandlerOnLoopback, ASecondHandlerRemovesItselfAndTheFirstSurvivesSceneLoads) {
    // Returns a builder that the engine runs at load time, after this call has ended, so it holds
    // its own copy of the name.
    const auto build = [](const std::string& name) {
        return [name](Scene& s) {
            SceneObject& o = s.createObject(name);
            o.createChild("Canvas").setActive(false);
            o.addComponent<WWWHandler>();
        };
    };
    engine.registerScene("First", build("Init"));
    engine.registerScene("Second", build("Second Init"));
    handler.object().destroyImmediate();  // this test places its own handlers
    ASSERT_TRUE(engine.loadScene("First"));
    engine.runFrame(0.0f);
    WWWHandler* first = &WWWHandler::Instance();
    EXPECT_TRUE(first->object().keptAcrossLoads());
    // Nothing in this test assigns the canvas, so the handler has found it by itself among the
    // objects built with it.
    EXPECT_NE(first->canvas.get(), nullptr);

    ASSERT_TRUE(engine.loadScene("Second"));
    engine.runFrame(0.0f);

    // The second handler takes its whole object away with it, not just the component.
    EXPECT_EQ(engine.activeScene().find("Second Init"), nullptr);
    EXPECT_EQ(engine.findObjectsOfType<WWWHandler>().size(), 1u);
    EXPECT_EQ(&WWWHandler::Instance(), first);

    // and it still serves
    server.setReply("/ok", LoopbackReply::ok("still here"));
    // A request needs a caller that exists and is active, so one is made after the scene loads.
    SceneObject& who = engine.createObject("Later caller");
    first->UploadHandle(server.url("/ok"), server.url("/ok"), nullptr, recordUpload(), who, true);
    ASSERT_TRUE(runUntil([&] { return !results.empty(); }));
    EXPECT_EQ(results[0].text, "still here");
}

TEST_F(HandlerOnLoopback, AHandlerMadeOnFirstUseRunsWithoutAnOverlay) {
    // With the placed handler gone at once, the call to Instance() below finds none and has to
    // make one.
    handler.object().destroyImmediate();
    WWWHandler& made = WWWHandler::Instance();
    EXPECT_EQ(made.object().name(), "Init");
    EXPECT_TRUE(made.object().keptAcrossLoads());
    EXPECT_EQ(made.canvas.get(), nullptr);
    EXPECT_EQ(&WWWHandler::Instance(), &made);

    server.setReply("/ok", LoopbackReply::ok("fine"));
    // Asks for the overlay although this handler has no canvas. The request must run as usual, and
    // the counts below show that the missing canvas raised neither an exception nor an error line.
    made.UploadHandle(server.url("/ok"), server.url("/ok"), nullptr, recordUpload(), caller, true);
    ASSERT_TRUE(runUntil([&] { return !results.empty(); }));
    EXPECT_EQ(results[0].text, "fine");
    EXPECT_TRUE(results[0].success);
    EXPECT_EQ(log.count(LogKind::Exception), 0u);
    EXPECT_EQ(log.count(LogKind::Error), 0u);
}

}  // namespace
}  // namespace pagepop

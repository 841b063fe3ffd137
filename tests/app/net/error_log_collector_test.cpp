/*
 * Tests the error log collector, which turns error and exception log lines, as well as direct
 * collectError calls, into form posts to a main host and, when that fails, to an alternate host.
 * One fixture puts a scripted client in place of the network, so requests can be counted and given
 * chosen outcomes; the other runs the real client against two loopback servers and compares the
 * lines the collector logs. The log hook works only from a collector's first frame on, so tests
 * that rely on it run a frame first. Lines written on other threads wait for the next frame.
 */
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "NetTest.hpp"
#include "app/net/ErrorLogCollector.hpp"
#include "engine/core/SingleInstance.hpp"
#include "support/RawResponseServer.hpp"

namespace pagepop {

using namespace pagepop::engine;
namespace {

using app::ErrorLogCollector;
using platform::HttpForm;
using platform::ScriptedHttpClient;
using platform::ScriptedOutcome;
using test::LoopbackReply;
using test::LoopbackServer;
using test::RawResponseServer;
using test::RecordedRequest;

// This host ends without a slash and the alternate one ends with a slash, yet both endpoints below
// have exactly one before the script path, so the collector has to join either form correctly.
constexpr const char* kMainHost = "https://collect.example:8443";
constexpr const char* kAltHost = "http://192.0.2.7:8080/";
const std::string kMainEndpoint = std::string(kMainHost) + "/ErrorLogCollector/error_collector.php";
const std::string kAltEndpoint = "http://192.0.2.7:8080/ErrorLogCollector/error_collector.php";

// Flattens a form into name and value pairs in the order of its parts, so that tests can check the
// order as well. A file part fails the test but is still copied, since EXPECT does not leave the
// loop.
std::vector<std::pair<std::string, std::string>> fieldsOf(const HttpForm& form) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& p : form.parts()) {
        EXPECT_FALSE(p.isFile) << p.name;
        out.emplace_back(p.name, p.data());
    }
    return out;
}

class CollectorScripted : public test::NetTest {
protected:
    // The client member is initialized before this body runs, so the scripted client is in place
    // by the time the hosts are set.
    CollectorScripted() { collectTo(kMainHost, kAltHost); }

    // A collector placed in the scene that has had its first frame.
    ErrorLogCollector& runningCollector() {
        // The zero-length frame gives the component its first frame, and with it the log hook,
        // without moving game time.
        ErrorLogCollector& c = engine.createObject("Collector").addComponent<ErrorLogCollector>();
        engine.runFrame(0.0f);
        return c;
    }

    std::shared_ptr<ScriptedHttpClient> client = useScriptedClient();
};

TEST_F(CollectorScripted, ReportsErrorAndExceptionLinesOnlyFromItsFirstFrameOn) {
    engine.createObject("Collector").addComponent<ErrorLogCollector>();
    Log::error("before its first frame");
    // The component exists but has had no frame yet, so the line above must not be sent, neither
    // now nor later: the counts below are taken as differences.
    EXPECT_EQ(client->requestCount(), 0u);
    engine.runFrame(0.0f);

    struct Case {
        LogKind kind;
        bool reported;
    };
    const Case cases[] = {{LogKind::Information, false}, {LogKind::Warning, false}, {LogKind::Assertion, false},
                          {LogKind::Error, true},        {LogKind::Exception, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(logKindName(c.kind)));
        const std::size_t before = client->requestCount();
        const std::string message = "a " + std::string(logKindName(c.kind)) + " line";
        Log::write(c.kind, message);
        // The difference is taken right after the write, with no frame in between: on the main
        // thread a report goes out at once.
        ASSERT_EQ(client->requestCount() - before, c.reported ? 1u : 0u);
        if (!c.reported) continue;
        const auto& report = client->last();
        EXPECT_EQ(report.url(), kMainEndpoint);
        ASSERT_TRUE(report.form().has_value());
        const auto fields = fieldsOf(*report.form());
        // Stops here on a wrong count, since the lines below index up to fields[5].
        ASSERT_EQ(fields.size(), 6u);
        const std::vector<std::pair<std::string, std::string>> expected = {
            {"bundle_id", "com.example.pagepop_1.2.3_PC"},
            {"device_type", "Test Rig x86_64"},
            {"url", "com.example.pagepop"},
            {"object_caller", "Error Log Collector"},
            {"error_type", message},
        };
        // Compares the first five fields by name, value and position. The sixth, the stack trace,
        // varies from run to run, so it is only required to be non-empty.
        for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(fields[i], expected[i]);
        EXPECT_EQ(fields[5].first, "error_text");
        EXPECT_FALSE(fields[5].second.empty()) << "the line's stack trace";
    }
}

TEST_F(CollectorScripted, BundleIdEndsWithTheDeviceKind) {
    struct Case {
        Platform platform;
        const char* device;
    };
    const Case cases[] = {{Platform::Android, "ANDROID"},
                          {Platform::IOS, "iPHONE"},
                          {Platform::Linux, "PC"},
                          {Platform::Windows, "PC"},
                          {Platform::MacOS, "PC"}};
    ErrorLogCollector& collector = runningCollector();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        // The pinned facts replace the app's identity for this pass. With Android, version 7.0 and
        // id.app, the bundle id becomes id.app_7.0_ANDROID, while the three desktop platforms all
        // end in PC.
        AppInfo::pin(facts(c.platform, "id.app", "7.0", "Model Z"));
        EXPECT_EQ(ErrorLogCollector::getDevice(), c.device);
        collector.collectError("https://api.example/x", "Caller", "E", "T");
        const auto fields = fieldsOf(*client->last().form());
        ASSERT_EQ(fields.size(), 6u);
        EXPECT_EQ(fields[0].second, std::string("id.app_7.0_") + c.device);
        EXPECT_EQ(fields[1].second, "Model Z");
        EXPECT_EQ(fields[2].second, "https://api.example/x");
        EXPECT_EQ(fields[3].second, "Caller");
        EXPECT_EQ(fields[4].second, "E");
        EXPECT_EQ(fields[5].second, "T");
    }
}

TEST_F(CollectorScripted, LinesFromOtherThreadsAreReportedOnTheMainThread) {
    ErrorLogCollector& collector = runningCollector();
    // Three calls come from the worker, but the warning is filtered out, so two reports are due:
    // the error line and the direct logCallback call.
    std::thread worker([&collector] {
        Log::error("worker failed");
        Log::warning("worker warned");
        collector.logCallback("called from the worker", "trace", LogKind::Exception);
    });
    // Joining first means all three calls have finished, so a count of zero shows that they were
    // held back and not merely late.
    worker.join();
    EXPECT_EQ(client->requestCount(), 0u) << "nothing is sent from the writing thread";

    engine.runFrame(0.0f);
    ASSERT_EQ(client->requestCount(), 2u);
    // Index 4 is error_type, which carries the line's message. The reports keep the order in which
    // the worker wrote them.
    EXPECT_EQ(fieldsOf(*client->exchange(0).form())[4].second, "worker failed");
    EXPECT_EQ(fieldsOf(*client->exchange(1).form())[4].second, "called from the worker");
    EXPECT_EQ(log.count(LogKind::Error, "off the main thread"), 0u);
}

TEST_F(CollectorScripted, ItsOwnLinesNeverTriggerReports) {
    runningCollector();
    // Both hosts fail, so one collectError makes two requests, one for each endpoint, and then
    // logs its failure. If that line set off a further report, the count after five frames would
    // be above two.
    client->script(kMainEndpoint, ScriptedOutcome::failure("HTTP/1.1 500 Internal Server Error"));
    client->script(kAltEndpoint, ScriptedOutcome::failure("HTTP/1.1 500 Internal Server Error"));
    ErrorLogCollector::instance().collectError("u", "o", "t", "x");
    runFrames(5, 0.1f);
    EXPECT_EQ(log.count(LogKind::Information, "Failed Collecting Error!"), 1u);
    EXPECT_EQ(client->requestCount(), 2u);
}

TEST_F(CollectorScripted, ASecondCollectorRemovesItselfAndOneIsMadeWhenNoneExists) {
    // No collector has been placed in this test, so instance() has to make one, on an object that
    // outlives scene loads.
    ErrorLogCollector& made = ErrorLogCollector::instance();
    EXPECT_EQ(made.object().name(), "ErrorLogCollector");
    EXPECT_TRUE(made.object().keptAcrossLoads());

    SceneObject& second = engine.createObject("Second");
    second.addComponent<ErrorLogCollector>();
    // The handle turns false once its object is gone, so it can be tested after the frame, when
    // the reference named second must no longer be used.
    const ObjectHandle secondHandle = second;
    engine.runFrame(0.0f);
    EXPECT_FALSE(secondHandle);
    EXPECT_EQ(&ErrorLogCollector::instance(), &made);

    // The survivor's hook reports each line once.
    Log::error("once");
    // A hook left behind by the second collector would send the same line again and make this two.
    EXPECT_EQ(client->requestCount(), 1u);
}

class CollectorOnLoopback : public test::NetTest {
protected:
    CollectorOnLoopback() { useRealClient(); }
    ~CollectorOnLoopback() override {
        // Runs before the two server members are destroyed, so the client is dropped while both
        // still exist.
        dropClient();
    }

    // Sends one report and runs frames until a closing line is logged. The main server's type is a
    // template parameter because a raw-response server can stand there too. Callers that collect
    // more than once must clear the log in between, or an old closing line ends the wait at once.
    template <class Server>
    void collect(const Server& main, const LoopbackServer& alternate) {
        collectTo(main.url("/"), alternate.url("/"));
        ErrorLogCollector::instance().collectError("https://api.example/call", "Caller", "HTTP/1.1 500", "body");
        ASSERT_TRUE(runUntil([&] {
            return log.contains(LogKind::Information, "Error Collected!") ||
                   log.contains(LogKind::Information, "Failed Collecting Error!");
        }));
    }

    // Picks out the collector's own progress lines by the part they share, keeping their order.
    [[nodiscard]] std::vector<std::string> reportLines() const {
        std::vector<std::string> out;
        for (const auto& l : log.lines())
            if (l.message.find("Collect") != std::string::npos) out.push_back(l.message);
        return out;
    }

    LoopbackServer primary;
    LoopbackServer secondary;
};

TEST_F(CollectorOnLoopback, FallsBackToTheAlternateHostOnce) {
    struct Case {
        const char* name;
        LoopbackReply main;
        LoopbackReply alternate;
        bool triesAlternate;
        const char* closing;
    };
    const std::vector<Case> cases = {
        {"main answers", LoopbackReply::ok(), LoopbackReply::ok(), false, "Error Collected!"},
        {"main fails, alternate answers", LoopbackReply::withStatus(500), LoopbackReply::ok(), true,
         "Error Collected!"},
        {"both fail", LoopbackReply::withStatus(500), LoopbackReply::withStatus(404), true,
         "Failed Collecting Error!"},
        {"main closes mid-response", LoopbackReply::closeMidResponse(), LoopbackReply::withStatus(500), true,
         "Failed Collecting Error!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        primary.setReply(c.main);
        secondary.setReply(c.alternate);
        primary.clearRequests();
        secondary.clearRequests();
        log.clear();

        collect(primary, secondary);

        // When both hosts fail the lines are the opening one, the alternate one and the failure,
        // three in all. When the main host answers, the middle one is missing.
        std::vector<std::string> expected = {"Collecting Error Log..."};
        if (c.triesAlternate) expected.emplace_back("Collecting Error Log Using Alternate URL...");
        expected.emplace_back(c.closing);
        EXPECT_EQ(reportLines(), expected);
        ASSERT_EQ(primary.requestCount(), 1u);
        ASSERT_EQ(secondary.requestCount(), c.triesAlternate ? 1u : 0u);
        const RecordedRequest sent = primary.requests()[0];
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.path, "/ErrorLogCollector/error_collector.php");
        if (c.triesAlternate) {
            const RecordedRequest again = secondary.requests()[0];
            EXPECT_EQ(again.path, sent.path);
            // Both requests must carry the same fields, and equal sizes are needed before the loop
            // indexes them side by side.
            ASSERT_EQ(again.parts.size(), sent.parts.size());
            for (std::size_t i = 0; i < sent.parts.size(); ++i) {
                EXPECT_EQ(again.parts[i].name, sent.parts[i].name);
                EXPECT_EQ(again.parts[i].content, sent.parts[i].content);
            }
        }
    }
}

TEST_F(CollectorOnLoopback, AnEndOfStreamAnswerCountsAsCollected) {
    // The status is 500, but its reason names an end-of-stream exception, which the collector
    // takes as delivered. The alternate host is therefore left alone.
    RawResponseServer raw("HTTP/1.1 500 java.io.EOFException\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    collect(raw, secondary);
    EXPECT_EQ(reportLines(), (std::vector<std::string>{"Collecting Error Log...", "Error Collected!"}));
    EXPECT_TRUE(runUntil([&] { return raw.requestCount() >= 1; }));  // counted after it answered
    EXPECT_EQ(raw.requestCount(), 1u);
    EXPECT_EQ(secondary.requestCount(), 0u);
}

}  // namespace
}  // namespace pagepop

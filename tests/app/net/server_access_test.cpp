/*
 * Tests the operator upload from its settings to the bytes that arrive at an HTTPS loopback
 * server. The settings give the credentials and hosts, ServerAccess builds the form and hands it
 * to the WWWHandler placed in the scene, and the answer comes back through a recorded callback
 * while the tests run frames. A failing upload also reaches the collector server, so the log,
 * standard error and the reports can be searched for credentials. The last test needs no scene: it
 * calls configure directly with one setting changed at a time.
 */
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "NetTest.hpp"
#include "app/net/ErrorLogCollector.hpp"
#include "support/ClosedPort.hpp"

namespace pagepop {

using namespace pagepop::engine;
namespace {

using app::ServerAccess;
using app::WWWHandler;
using test::ClosedPort;
using test::LoopbackReply;
using test::LoopbackServer;
using test::RecordedRequest;
using ::testing::HasSubstr;
using ::testing::Not;

// Placeholder credentials of the right shape.
constexpr const char* kKey = "0123456789abcdef0123456789abcdef01234567";
constexpr const char* kOperatorEmail = "operator@events.example";
constexpr const char* kPassword = "pw42xy";

// Makes repeatable test data: the same seed gives the same bytes. The fixed start holds the PNG
// signature, a zero byte and two dashes, which would expose code that treats the content as text
// or confuses it with a multipart boundary. The rest comes from the top byte of a generator whose
// unsigned arithmetic wraps by definition. The result has at least 11 bytes, even for a smaller n.
std::vector<std::uint8_t> someBytes(std::size_t n, std::uint32_t seed) {
    std::vector<std::uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, '-', '-'};
    while (out.size() < n) {
        seed = seed * 1664525u + 1013904223u;
        out.push_back(static_cast<std::uint8_t>(seed >> 24));
    }
    return out;
}

// Builds the string from a range, so zero bytes inside the data are kept.
std::string asText(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

// Starts from a copy of the global settings and overrides only the five server keys, so values set
// there earlier are carried along.
Settings serverSettings(const std::string& mainHost) {
    Settings s = Settings::global();
    s.set("server.authKey", std::string(kKey));
    s.set("server.operatorEmail", std::string(kOperatorEmail));
    s.set("server.operatorPassword", std::string(kPassword));
    s.set("server.mainHost", mainHost);
    s.set("server.alternateHost", std::string("https://192.0.2.9:8443"));
    return s;
}

class OperatorUpload : public test::NetTest {
protected:
    // The servers are already running here, since members are initialized before this body. The
    // client is given the HTTPS server's own CA, without which the certificate check would refuse
    // it.
    OperatorUpload() {
        Settings http;
        http.set("http.caBundle", server.caBundle().string());
        client = useRealClient(http);
        collectTo(collector.url("/"), collector.url("/"));
        Settings::setGlobal(serverSettings(server.url("/")));
    }
    ~OperatorUpload() override {
        // The client goes first, and the fixture's own pointer to it is released after, both while
        // the two servers still exist.
        dropClient();
        client.reset();
    }

    LoopbackServer server{LoopbackServer::Options{.https = true}};
    LoopbackServer collector;
    std::shared_ptr<platform::CurlHttpClient> client;
    WWWHandler& handler = placeHandler();
    SceneObject& caller = engine.createObject("Operator Form");
};

TEST_F(OperatorUpload, SendsTheFormFieldByField) {
    // Mixed case here and the outer spaces in the name below have to arrive unchanged: the form
    // must neither trim nor fold them.
    const std::string guestCode = "Guest.Code@Mail.Example";
    const std::string name = "  Ann  ";
    const std::vector<std::uint8_t> photo = someBytes(3000, 1);
    const std::vector<std::uint8_t> texture = someBytes(80000, 2);
    server.setReply(ServerAccess::kOperatorUploadPath, LoopbackReply::ok("{\"status\":\"stored\"}"));

    for (const bool withPhoto : {true, false}) {
        SCOPED_TRACE(withPhoto ? "with a profile picture" : "without a profile picture");
        server.clearRequests();
        results.clear();
        // An empty optional means no picture, in which case the profile_picture part is left out
        // altogether and not sent empty.
        std::optional<std::span<const std::uint8_t>> profile;
        if (withPhoto) profile = std::span<const std::uint8_t>(photo);

        ServerAccess::UploadTextureAsOperator("page-07", guestCode, name, profile, texture, recordUpload(), caller);
        // No frame has run since the call, so the overlay is switched on within the call itself.
        EXPECT_TRUE(overlayOn(handler));
        ASSERT_TRUE(runUntil([&] { return !results.empty(); }));

        EXPECT_EQ(results[0].text, "{\"status\":\"stored\"}");
        EXPECT_TRUE(results[0].success);
        EXPECT_FALSE(overlayOn(handler));
        ASSERT_EQ(server.requestCount(), 1u);
        const RecordedRequest r = server.requests()[0];
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path, "/galeroo/app_call_api/User/upload_texture_as_operator");
        EXPECT_THAT(r.header("content-type").value_or(""), ::testing::StartsWith("multipart/form-data"));

        struct Expected {
            std::string name;
            std::string content;
            bool file;
        };
        std::vector<Expected> expected = {
            {"auth", kKey, false},           {"email", kOperatorEmail, false}, {"password", kPassword, false},
            {"event_id", "page-07", false},  {"guest_code", guestCode, false}, {"name", name, false},
        };
        if (withPhoto) expected.push_back({"profile_picture", asText(photo), true});
        // The texture comes last, so its index is 7 with a picture and 6 without one.
        expected.push_back({"texture", asText(texture), true});
        ASSERT_EQ(r.parts.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(expected[i].name);
            const RecordedRequest::Part& p = r.parts[i];
            EXPECT_EQ(p.name, expected[i].name);
            // Compares with == inside EXPECT_TRUE so that a mismatch prints the size and not up to
            // 80000 raw bytes.
            EXPECT_TRUE(p.content == expected[i].content) << "content differs (" << p.content.size() << " bytes)";
            EXPECT_EQ(p.fileName, expected[i].file ? guestCode + ".png" : "");
            EXPECT_EQ(p.contentType, expected[i].file ? "application/octet-stream" : "");
        }
    }
}

TEST_F(OperatorUpload, AFailureIsRetriedOnceAndNeverLogsCredentialsOrHosts) {
    engine.createObject("Collector").addComponent<app::ErrorLogCollector>();
    engine.runFrame(0.0f);
    const ClosedPort closed;
    struct Case {
        const char* name;
        std::string mainHost;
        std::size_t requests;
    };
    // A refusal is seen twice by the same server, as the upload's alternate URL is the same
    // endpoint. With a closed port the retry still happens, but this server sees none of it.
    const std::vector<Case> cases = {
        {"server refuses", server.url("/"), 2},
        {"nothing listens", closed.url("https"), 0},
    };
    server.setReply(ServerAccess::kOperatorUploadPath, LoopbackReply::withStatus(403, "denied"));
    const std::vector<std::uint8_t> texture = someBytes(5000, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings::setGlobal(serverSettings(c.mainHost));
        collectTo(collector.url("/"), collector.url("/"));
        // Configures again on each pass, because the main host differs from case to case.
        ServerAccess::configure(Settings::global());
        server.clearRequests();
        collector.clearRequests();
        results.clear();
        log.clear();

        ::testing::internal::CaptureStderr();
        ServerAccess::UploadTextureAsOperator("page-01", "GUEST", "Ann", std::nullopt, texture, recordUpload(), caller);
        // The outcomes are kept in variables and asserted only after the capture has ended, since
        // an ASSERT here would return with standard error still redirected.
        const bool answered = runUntil([&] { return !results.empty(); });
        // Three reports come from one failed upload: two error lines through the log hook and one
        // sent by the handler itself.
        const bool reported = runUntil([&] { return collector.requestCount() >= 3; });
        runFrames(3, 0.1f);
        const std::string standardError = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(answered);
        ASSERT_TRUE(reported);

        EXPECT_FALSE(results[0].success);
        EXPECT_EQ(server.requestCount(), c.requests);
        EXPECT_EQ(log.count(LogKind::Information, "Using alternate URL."), 1u);
        // Gathers everything written, stack traces included, so that one loop can search it all.
        std::vector<std::string> written = {standardError};
        for (const auto& line : log.lines()) {
            written.push_back(line.message);
            written.push_back(line.stackTrace);
        }
        for (const std::string& w : written) {
            EXPECT_THAT(w, Not(HasSubstr(kKey)));
            EXPECT_THAT(w, Not(HasSubstr(kPassword)));
            EXPECT_THAT(w, Not(HasSubstr(kOperatorEmail)));
            EXPECT_THAT(w, Not(HasSubstr("127.0.0.1")));
        }
        for (const RecordedRequest& report : collector.requests())
            for (const auto& part : report.parts) {
                EXPECT_THAT(part.content, Not(HasSubstr(kKey))) << part.name;
                EXPECT_THAT(part.content, Not(HasSubstr(kPassword))) << part.name;
            }
    }
}

TEST(ServerAccessSettings, RefusesMissingOrMalformedValuesWithoutShowingThem) {
    struct Case {
        const char* name;
        const char* key;
        std::optional<std::string> value;  // none: left out
        const char* errorPart;             // empty: accepted
    };
    const std::vector<Case> cases = {
        {"all well", "server.authKey", kKey, ""},
        {"no key", "server.authKey", std::nullopt, "server.authKey"},
        {"key too short", "server.authKey", "0123456789abcdef", "server.authKey"},
        {"key in upper case", "server.authKey", "0123456789ABCDEF0123456789abcdef01234567", "server.authKey"},
        {"key with a non-hex character", "server.authKey", "0123456789abcdef0123456789abcdef0123456g",
         "server.authKey"},
        {"no operator e-mail", "server.operatorEmail", std::nullopt, "server.operatorEmail"},
        {"empty password", "server.operatorPassword", "", "server.operatorPassword"},
        {"no main host", "server.mainHost", std::nullopt, "server.mainHost"},
        {"main host over plain http", "server.mainHost", "http://events.example:80", "server.mainHost"},
        {"main host without scheme", "server.mainHost", "events.example:443", "server.mainHost"},
        {"alternate host over plain http", "server.alternateHost", "http://192.0.2.9", "server.alternateHost"},
        {"no alternate host", "server.alternateHost", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A complete, valid set, of which each case replaces or drops one key. For the case
        // without a key, server.authKey is skipped and the other four are set.
        std::vector<std::pair<std::string, std::string>> values = {
            {"server.authKey", kKey},
            {"server.operatorEmail", kOperatorEmail},
            {"server.operatorPassword", kPassword},
            {"server.mainHost", "https://events.example:8443/"},
            {"server.alternateHost", "https://192.0.2.9:8443"},
        };
        Settings s;
        for (auto& [key, value] : values) {
            if (key == c.key) {
                if (!c.value) continue;
                value = *c.value;
            }
            s.set(key, value);
        }
        if (std::string(c.errorPart).empty()) {
            ASSERT_NO_THROW(ServerAccess::configure(s));
            // The main host ends with a slash and the alternate one does not, yet each URL has a
            // single slash before its path.
            EXPECT_EQ(ServerAccess::operatorUploadUrl(),
                      "https://events.example:8443/galeroo/app_call_api/User/upload_texture_as_operator");
            EXPECT_EQ(ServerAccess::mainUrl(), "https://events.example:8443/vividoo/api/User/");
            // The alternate host is optional: left out, it gives an empty URL and not an error.
            EXPECT_EQ(ServerAccess::alternateUrl(), c.value ? "https://192.0.2.9:8443/vividoo/api/User/" : "");
            continue;
        }
        // Only a runtime_error counts as a refusal; another exception type would leave the test
        // and fail it.
        try {
            ServerAccess::configure(s);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.errorPart));
            // Every string contains the empty string, so an empty value cannot be searched for and
            // is skipped.
            if (c.value && !c.value->empty()) {
                EXPECT_THAT(e.what(), Not(HasSubstr(*c.value)));
            }
        }
    }
    // The configuration is static, so it is cleared here to keep it from reaching later tests.
    ServerAccess::reset();
}

}  // namespace
}  // namespace pagepop

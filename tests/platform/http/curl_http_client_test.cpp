/*
 * Runs the libcurl client against servers on the local machine and checks both sides: what the
 * request object reports and what the server recorded. A test sets the server's replies, calls
 * send, and then polls the client until the request is done, because results reach the request
 * object during a poll and not when the worker finishes. One kind of server parses requests and
 * can stall or cut its replies; the other sends exact bytes, for unusual status lines and dropped
 * connections. A form passed to send makes a multipart POST, and a null form makes a GET.
 */
#include <chrono>
#include <cstdint>
#include <thread>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/Settings.hpp"
#include "platform/http/CurlHttpClient.hpp"
#include "support/ClosedPort.hpp"
#include "support/LoopbackServer.hpp"
#include "support/PollUntil.hpp"
#include "support/RawResponseServer.hpp"

using namespace pagepop::engine;

using pagepop::engine::Settings;
using pagepop::platform::CurlHttpClient;
using pagepop::platform::HttpForm;
using pagepop::platform::HttpRequest;
using pagepop::platform::ThreadPriority;
using pagepop::test::ClosedPort;
using pagepop::test::LoopbackReply;
using pagepop::test::LoopbackServer;
using pagepop::test::pollUntil;
using pagepop::test::RawResponseServer;
using pagepop::test::RecordedRequest;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Each char becomes one byte, so NUL and values above 127 survive unchanged.
std::vector<std::uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// Bytes that trip naive multipart handling: NUL, CR LF, a boundary-like dash run, high bytes.
std::string awkwardBytes(std::size_t n) {
    // The length is given because the text starts with a NUL, which would otherwise end it at
    // once. The 20 covers 19 written characters and the literal's closing NUL, so the result is
    // never shorter than 20 bytes, even for a smaller n.
    std::string s = std::string("\0\r\n--\r\n--boundary\r\n", 20);
    std::uint32_t x = 12345;
    while (s.size() < n) {
        // A fixed seed gives the same bytes on each run, and the unsigned arithmetic wraps by
        // definition. The top eight bits are used because the low bits of such a generator repeat
        // after a short period.
        x = x * 1664525u + 1013904223u;
        s.push_back(static_cast<char>(x >> 24));
    }
    return s;
}

class CurlClient : public ::testing::Test {
protected:
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a
    // timeout the caller therefore gets a request that is not done, along with a recorded failure.
    std::unique_ptr<HttpRequest> sendAndWait(const std::string& url, const HttpForm* form) {
        auto request = client->send(url, form);
        EXPECT_TRUE(pollUntil(*client, [&] { return request->isDone(); })) << url;
        return request;
    }

    static HttpForm smallForm() {
        HttpForm form;
        form.addField("field", "value");
        return form;
    }

    // Members are destroyed in reverse order, so the client closes its connections before the
    // server stops. The client's initialiser also needs the settings, which must stay declared
    // above it.
    LoopbackServer server;
    Settings settings;
    std::unique_ptr<CurlHttpClient> client = std::make_unique<CurlHttpClient>(settings);
};

TEST_F(CurlClient, PostsFormAsMultipartPartByPart) {
    const std::string photo = awkwardBytes(3000);
    const std::string texture = awkwardBytes(70000);
    HttpForm form;
    form.addField("auth", "0123456789abcdef");
    form.addField("empty", "");
    form.addField("name", "Zoë \"Z\" O'Neil");
    form.addField("multiline", "one\r\ntwo\n");
    form.addFile("profile_picture", bytesOf(photo), "GUEST@MAIL.EXAMPLE.png", "image/png");
    // No content type is given here, and the expected table shows what is sent instead:
    // application/octet-stream.
    form.addFile("texture", bytesOf(texture), "GUEST@MAIL.EXAMPLE.png");
    server.setReply("/upload", LoopbackReply::ok("thanks"));

    auto request = sendAndWait(server.url("/upload"), &form);

    EXPECT_EQ(request->error(), "");
    EXPECT_EQ(request->status(), 200);
    EXPECT_EQ(request->text(), "thanks");
    ASSERT_EQ(server.requestCount(), 1u);
    const RecordedRequest got = server.requests().front();
    EXPECT_EQ(got.method, "POST");
    EXPECT_EQ(got.path, "/upload");
    EXPECT_THAT(got.header("content-type").value_or(""), StartsWith("multipart/form-data; boundary="));

    struct Expected {
        std::string name, content, fileName, contentType;
    };
    // Parts are compared by position, so they must arrive in the order in which they were added.
    // Plain fields carry neither a file name nor a content type.
    const std::vector<Expected> expected = {
        {"auth", "0123456789abcdef", "", ""},
        {"empty", "", "", ""},
        {"name", "Zoë \"Z\" O'Neil", "", ""},
        {"multiline", "one\r\ntwo\n", "", ""},
        {"profile_picture", photo, "GUEST@MAIL.EXAMPLE.png", "image/png"},
        {"texture", texture, "GUEST@MAIL.EXAMPLE.png", "application/octet-stream"},
    };
    // Has to be fatal, since the loop below indexes got.parts with the size of the expected list.
    ASSERT_EQ(got.parts.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("part " + expected[i].name);
        EXPECT_EQ(got.parts[i].name, expected[i].name);
        // Compared through a bool so that a mismatch prints two sizes and not tens of thousands of
        // binary bytes.
        EXPECT_TRUE(got.parts[i].content == expected[i].content) << "content differs, " << got.parts[i].content.size()
                                                                 << " bytes against " << expected[i].content.size();
        EXPECT_EQ(got.parts[i].fileName, expected[i].fileName);
        EXPECT_EQ(got.parts[i].contentType, expected[i].contentType);
    }
}

TEST_F(CurlClient, GetWithoutFormReturnsBodyAsTextAndBytes) {
    const std::string body = awkwardBytes(5000);
    server.setReply("/data.bin", LoopbackReply::ok(body));

    auto request = sendAndWait(server.url("/data.bin"), nullptr);

    EXPECT_EQ(request->error(), "");
    EXPECT_FALSE(request->hasError());
    EXPECT_EQ(request->status(), 200);
    EXPECT_EQ(request->progress(), 1.0f);
    EXPECT_TRUE(request->text() == body);
    // The same body is readable as text and as bytes; neither form may stop at the NUL it starts
    // with.
    EXPECT_EQ(std::vector<std::uint8_t>(request->bytes().begin(), request->bytes().end()), bytesOf(body));
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests().front().method, "GET");
    EXPECT_TRUE(server.requests().front().parts.empty());
}

TEST_F(CurlClient, StatusFromFourHundredIsAnErrorNamedByItsStatusLineAndKeepsTheBody) {
    struct Case {
        int status;
        std::string error;
    };
    // 399 and 400 sit on either side of the limit. Below it the error is empty, and from 400 on it
    // is the status line, while the body is kept in both cases.
    const std::vector<Case> cases = {
        {200, ""},
        {204, ""},
        {399, ""},
        {400, "HTTP/1.1 400 Bad Request"},
        {404, "HTTP/1.1 404 Not Found"},
        {500, "HTTP/1.1 500 Internal Server Error"},
        {503, "HTTP/1.1 503 Service Unavailable"},
    };
    const HttpForm form = smallForm();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        const std::string path = "/status/" + std::to_string(c.status);
        // HTTP allows no body in a 204 response, so that case expects empty text.
        const std::string body = c.status == 204 ? "" : "body of " + std::to_string(c.status);
        server.setReply(path, LoopbackReply::withStatus(c.status, body));

        auto request = sendAndWait(server.url(path), &form);

        EXPECT_EQ(request->error(), c.error);
        EXPECT_EQ(request->status(), c.status);
        EXPECT_EQ(request->text(), body);
    }
}

TEST_F(CurlClient, ErrorTextIsTheStatusLineAsReceived) {
    struct Case {
        std::string statusLine;
        std::string error;
    };
    // The reason phrases are made up, so an error text built from a table of standard phrases
    // would not match. The 299 line shows that an odd phrase alone is no error.
    const std::vector<Case> cases = {
        {"HTTP/1.1 500 Server Melted", "HTTP/1.1 500 Server Melted"},
        {"HTTP/1.1 502 java.io.EOFException: unexpected end", "HTTP/1.1 502 java.io.EOFException: unexpected end"},
        {"HTTP/1.0 404 Gone Fishing", "HTTP/1.0 404 Gone Fishing"},
        {"HTTP/1.1 299 Odd But Fine", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statusLine);
        // Content-Length must match the five bytes of "oops!"; a different number would turn this
        // into a test of broken transfers.
        RawResponseServer raw(c.statusLine + "\r\nContent-Length: 5\r\nConnection: close\r\n\r\noops!");
        const HttpForm form = smallForm();

        auto request = sendAndWait(raw.url("/x"), &form);

        EXPECT_EQ(request->error(), c.error);
        EXPECT_EQ(request->text(), "oops!");
    }
}

TEST_F(CurlClient, FollowsRedirectsResendingTheFormButNeverFromHttpsToHttp) {
    LoopbackServer secure(LoopbackServer::Options{.https = true});
    settings.set("http.caBundle", secure.caBundle().string());
    // The fixture's client was made before the certificate bundle was set, so a new one is built
    // from the changed settings.
    client = std::make_unique<CurlHttpClient>(settings);
    server.setReply("/target", LoopbackReply::ok("arrived"));
    server.setReply("/moved", LoopbackReply::redirect(307, "/target"));
    // Two hops: 308 leads to /moved, whose 307 leads to /target. One Location is a full address
    // and the other just a path, so both forms are covered.
    server.setReply("/moved-twice", LoopbackReply::redirect(308, server.url("/moved")));
    secure.setReply("/to-plain", LoopbackReply::redirect(307, server.url("/target")));
    struct Case {
        std::string url;
        std::string error;  // empty: must arrive at /target with the whole form
    };
    const std::vector<Case> cases = {
        {server.url("/moved"), ""},
        {server.url("/moved-twice"), ""},
        // An upload goes on only to the same scheme, host and port.
        {secure.url("/to-plain"), "same host and port"},
    };
    HttpForm form;
    form.addField("name", "Ana");
    const std::string texture = awkwardBytes(200000);
    form.addFile("texture", bytesOf(texture), "ana.png");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // Requests pile up in the server across cases, and the checks on the last request and on
        // the count must see those of this case alone.
        server.clearRequests();

        auto request = sendAndWait(c.url, &form);

        if (c.error.empty()) {
            EXPECT_EQ(request->error(), "");
            EXPECT_EQ(request->text(), "arrived");
            const auto got = server.requests();
            ASSERT_FALSE(got.empty());
            // The redirected requests are recorded first, so the last one is the arrival. It must
            // still be a POST with the full 200000-byte file.
            EXPECT_EQ(got.back().path, "/target");
            EXPECT_EQ(got.back().method, "POST");
            ASSERT_NE(got.back().part("texture"), nullptr);
            EXPECT_TRUE(got.back().part("texture")->content == texture);
        } else {
            EXPECT_THAT(request->error(), HasSubstr(c.error));
            EXPECT_EQ(server.requestCount(), 0u);
        }
    }
    client.reset();  // closes its connections before `secure` stops
}

// The form carries the operator's password: it is sent on only to the same scheme, host and
// port, and an upload that a redirect kept from its form never counts as delivered.
TEST_F(CurlClient, AnUploadIsNeverRedirectedToAnotherHostNorTurnedIntoAGet) {
    LoopbackServer other;
    other.setReply(LoopbackReply::ok("arrived"));
    server.setReply("/target", LoopbackReply::ok("arrived"));
    struct Case {
        int status;
        bool sameHost;
    };
    // 307 and 308 keep the method, so they are refused here because of the other host. 301, 302
    // and 303 can turn a POST into a GET, which would lose the form, so they are refused even on
    // the same host.
    const Case cases[] = {{307, false}, {308, false}, {301, true}, {302, true}, {303, true}, {301, false}, {303, false}};
    HttpForm form;
    form.addField("password", "hunter2");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + (c.sameHost ? " to the same host" : " to another host"));
        server.clearRequests();
        other.clearRequests();
        server.setReply("/moved", LoopbackReply::redirect(c.status, c.sameHost ? server.url("/target") : other.url("/target")));

        auto request = sendAndWait(server.url("/moved"), &form);

        // A redirect's status is below 400, yet for an upload it must end as an error. The text
        // starts with the redirect's status line and then gives the reason.
        EXPECT_THAT(request->error(), StartsWith("HTTP/1.1 " + std::to_string(c.status)));
        EXPECT_THAT(request->error(), HasSubstr("same host and port"));
        EXPECT_EQ(other.requestCount(), 0u);
        EXPECT_EQ(server.requestCount(), 1u);  // the redirect itself, nothing at /target
    }
    // A download may still follow a redirect anywhere (it carries no form).
    server.setReply("/moved", LoopbackReply::redirect(302, other.url("/target")));
    // The last case of the loop left /moved pointing elsewhere, so its reply is set anew above; a
    // null form makes this a GET.
    auto get = sendAndWait(server.url("/moved"), nullptr);
    EXPECT_EQ(get->error(), "");
    EXPECT_EQ(get->text(), "arrived");
}

// A post on a kept-alive connection that the server drops: libcurl would send it again on
// a fresh connection by itself, one post more than asked for.
TEST_F(CurlClient, AnUploadIsSentOnceWhenTheServerDropsItsConnection) {
    RawResponseServer raw("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: keep-alive\r\n\r\nok",
                          RawResponseServer::Mode::KeepGetsDropPosts);
    // The GET leaves an open connection behind for the POST to reuse. libcurl repeats a request by
    // itself when a reused connection turns out dead, so without this step the test would not
    // reach that case.
    auto warm = sendAndWait(raw.url("/warm"), nullptr);
    ASSERT_EQ(warm->error(), "");
    HttpForm form;
    form.addField("name", "Ana");
    auto post = sendAndWait(raw.url("/upload"), &form);
    // Both matter: the caller is told that the upload failed, and the server saw exactly one POST.
    EXPECT_NE(post->error(), "");
    EXPECT_EQ(raw.postCount(), 1u);
}

TEST_F(CurlClient, ConnectionClosedMidResponseGivesTransportMessageAndKeepsWhatArrived) {
    const std::string body = awkwardBytes(8000);
    server.setReply(LoopbackReply::closeMidResponse(body));

    auto request = sendAndWait(server.url("/cut"), nullptr);

    EXPECT_THAT(request->error(), HasSubstr("transfer closed"));
    EXPECT_THAT(request->error(), ::testing::Not(StartsWith("HTTP/")));
    // The status line arrived before the cut, so the status stays 200 although the request failed.
    // Callers have to look at the error, not just at the status.
    EXPECT_EQ(request->status(), 200);
    EXPECT_LT(request->text().size(), body.size());
    // What is kept must be an unchanged beginning of the body, however many bytes made it through.
    EXPECT_EQ(request->text(), body.substr(0, request->text().size()));
}

TEST_F(CurlClient, TransportFailuresAreErrorsWithoutResponse) {
    const ClosedPort closed;
    struct Case {
        std::string url;
        std::string errorPart;
    };
    // "onnect" matches the word with a capital or a small c. The file and ftp rows name schemes
    // that the client refuses before any transfer, and the last two are addresses that cannot be
    // parsed.
    const std::vector<Case> cases = {
        {closed.url(), "onnect"},
        {"file:///etc/hostname", "Protocol \"file\" not supported"},
        {"ftp://127.0.0.1:" + std::to_string(server.port()) + "/", "Protocol \"ftp\" not supported"},
        {"", "URL"},
        {"http://[::1", "URL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        auto request = sendAndWait(c.url, nullptr);
        EXPECT_THAT(request->error(), HasSubstr(c.errorPart));
        EXPECT_EQ(request->text(), "");
        EXPECT_EQ(request->status(), 0);
        // Progress reaches 1 on failure as well, so it says that the request has ended and not
        // that it succeeded.
        EXPECT_EQ(request->progress(), 1.0f);
    }
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(CurlClient, ResponseAboveTheLimitFails) {
    Settings limited;
    // The reply is 5000 bytes against a limit of 1000. Part of the body may be kept, but never
    // more than the limit.
    limited.set("http.maxResponseBytes", 1000.0);
    CurlHttpClient small(limited);
    server.setReply(LoopbackReply::ok(std::string(5000, 'x')));

    auto request = small.send(server.url("/big"), nullptr);
    ASSERT_TRUE(pollUntil(small, [&] { return request->isDone(); }));

    EXPECT_EQ(request->error(), "Response larger than 1000 bytes");
    EXPECT_LE(request->text().size(), 1000u);
}

TEST_F(CurlClient, ValuesChangeOnlyInPoll) {
    auto request = client->send(server.url("/quick"), nullptr);
    // Waits until the server has the request, so that the loop below watches a transfer that has
    // really begun.
    ASSERT_TRUE(server.waitForRequests(1));
    // The worker counts a transfer from its start until its result is ready; wait without polling.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (client->transfersInFlight() != 0 && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
    ASSERT_EQ(client->transfersInFlight(), 0u);

    EXPECT_FALSE(request->isDone()) << "finished transfer showed before a poll";
    // The single poll hands over the finished result; until then the caller sees the old values
    // even though the worker is done.
    client->poll();
    EXPECT_TRUE(request->isDone());
    EXPECT_EQ(request->text(), "ok");
}

TEST_F(CurlClient, WhileTheAnswerIsHeldProgressCountsTheUploadThenReachesOne) {
    // The server holds back this answer until releaseStalls, which keeps the request between "form
    // sent" and "answer received" for as long as the checks need.
    server.setReply(LoopbackReply::stall(200, "late"));
    HttpForm form;
    form.addFile("texture", bytesOf(awkwardBytes(300000)), "page.png", "image/png");

    auto request = client->send(server.url("/slow"), &form);
    ASSERT_TRUE(server.waitForStalled(1));
    // Progress changes during polls, so the wait has to poll. With the answer held back it gets
    // past one half from the upload but must stay below 1.
    ASSERT_TRUE(pollUntil(*client, [&] { return request->progress() > 0.5f; }));

    EXPECT_FALSE(request->isDone());
    EXPECT_LT(request->progress(), 1.0f);
    EXPECT_EQ(request->text(), "");

    server.releaseStalls();
    ASSERT_TRUE(pollUntil(*client, [&] { return request->isDone(); }));
    EXPECT_EQ(request->progress(), 1.0f);
    EXPECT_EQ(request->error(), "");
    EXPECT_EQ(request->text(), "late");
}

TEST_F(CurlClient, StalledRequestStaysOpenUntilStoppedAndStoppingFreesItsTransfer) {
    enum class Stop { Cancel, DestroyRequest, DestroyClient };
    for (Stop stop : {Stop::Cancel, Stop::DestroyRequest, Stop::DestroyClient}) {
        SCOPED_TRACE(static_cast<int>(stop));
        // Each pass starts with its own client, so the count of transfers begins at zero.
        client = std::make_unique<CurlHttpClient>(settings);
        server.setReply(LoopbackReply::stall());
        auto request = client->send(server.url("/stuck"), nullptr);
        ASSERT_TRUE(server.waitForStalled(1));
        client->poll();
        EXPECT_FALSE(request->isDone());
        EXPECT_EQ(client->transfersInFlight(), 1u);

        switch (stop) {
            case Stop::Cancel:
                // Cancelling changes the request at once, without a poll. The transfer behind it
                // ends a little later, which is why its count is awaited separately.
                request->cancel();
                EXPECT_TRUE(request->isDone());
                EXPECT_EQ(request->error(), HttpRequest::cancelledError);
                EXPECT_TRUE(pollUntil(*client, [&] { return client->transfersInFlight() == 0; }));
                EXPECT_EQ(request->error(), HttpRequest::cancelledError) << "a poll after cancel changed the result";
                break;
            case Stop::DestroyRequest:
                // Dropping the request object is enough to give up its transfer; nobody needs to
                // call cancel first.
                request.reset();
                EXPECT_TRUE(pollUntil(*client, [&] { return client->transfersInFlight() == 0; }));
                break;
            case Stop::DestroyClient:
                // A request may outlive its client. It then stays unfinished, since nothing polls
                // it any more, and cancel still works on it.
                client.reset();
                EXPECT_FALSE(request->isDone());  // keeps its last values
                request->cancel();
                EXPECT_TRUE(request->isDone());
                client = std::make_unique<CurlHttpClient>(settings);
                break;
        }
        // The server still holds the stalled exchange; letting it answer must reach nobody.
        server.releaseStalls();
        server.setReply(LoopbackReply::ok());
    }
}

TEST_F(CurlClient, ManyConcurrentRequestsEachGetTheirOwnAnswer) {
    constexpr int count = 60;
    std::vector<std::unique_ptr<HttpRequest>> requests;
    // Sized once and kept until the end of the test, so the pointers passed to send stay valid
    // while the requests run.
    std::vector<HttpForm> forms(count);
    for (int i = 0; i < count; ++i) {
        const std::string path = "/r/" + std::to_string(i);
        server.setReply(path, LoopbackReply::ok("answer " + std::to_string(i)));
        forms[i].addField("i", std::to_string(i));
        // Each file has its own length, 20004 bytes for request 4 for example, so forms mixed up
        // between requests would be noticed.
        forms[i].addFile("blob", bytesOf(awkwardBytes(20000 + static_cast<std::size_t>(i))), "b.bin");
        requests.push_back(client->send(server.url(path), i % 2 == 0 ? &forms[i] : nullptr));
    }

    ASSERT_TRUE(pollUntil(*client, [&] {
        for (const auto& r : requests) {
            if (!r->isDone()) return false;
        }
        return true;
    }));

    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(requests[i]->error(), "");
        EXPECT_EQ(requests[i]->text(), "answer " + std::to_string(i));
    }
    const auto recorded = server.requests();
    // An exact count: a request sent twice would fail here even if all the answers were right.
    ASSERT_EQ(recorded.size(), static_cast<std::size_t>(count));
    for (const RecordedRequest& r : recorded) {
        // Requests are recorded as they arrive, which need not be the order of sending, so the
        // number is taken from the path: "/r/17" without its first three characters gives 17.
        const int i = std::stoi(r.path.substr(3));
        SCOPED_TRACE(r.path);
        EXPECT_EQ(r.method, i % 2 == 0 ? "POST" : "GET");
        if (i % 2 != 0) continue;
        ASSERT_NE(r.part("i"), nullptr);
        EXPECT_EQ(r.part("i")->content, std::to_string(i));
        ASSERT_NE(r.part("blob"), nullptr);
        EXPECT_EQ(r.part("blob")->content.size(), 20000u + static_cast<std::size_t>(i));
    }
}

TEST_F(CurlClient, WaitingRequestsStartHighestPriorityFirst) {
    Settings oneAtATime;
    // With a single slot the requests run one after another, so the order in which the server
    // records them is the order in which they were started.
    oneAtATime.set("http.maxConcurrent", 1.0);
    CurlHttpClient serial(oneAtATime);
    server.setReply("/first", LoopbackReply::stall());

    auto first = serial.send(server.url("/first"), nullptr);
    // Wait until /first holds the only slot; otherwise one of the later requests could start
    // before its priority was set.
    ASSERT_TRUE(server.waitForStalled(1));
    struct Waiting {
        std::string path;
        ThreadPriority priority;
    };
    const std::vector<Waiting> waiting = {
        {"/low", ThreadPriority::Low},       {"/normal-a", ThreadPriority::Normal}, {"/high", ThreadPriority::High},
        {"/below", ThreadPriority::BelowNormal}, {"/normal-b", ThreadPriority::Normal},
    };
    std::vector<std::unique_ptr<HttpRequest>> requests;
    for (const Waiting& w : waiting) {
        requests.push_back(serial.send(server.url(w.path), nullptr));
        // The priority is set after send and still counts, because the request is waiting for the
        // slot at that point.
        requests.back()->setPriority(w.priority);
        EXPECT_EQ(requests.back()->priority(), w.priority);
    }
    // Waiting requests are included in this count, so 1 + 5 = 6 means that the client knows them
    // all. Releasing the slot earlier could let a low priority go first simply because the others
    // had not been queued yet.
    ASSERT_TRUE(pollUntil(serial, [&] { return serial.transfersInFlight() == 1 + waiting.size(); }));
    server.releaseStalls();
    ASSERT_TRUE(pollUntil(serial, [&] {
        for (const auto& r : requests) {
            if (!r->isDone()) return false;
        }
        return true;
    }));

    std::vector<std::string> order;
    for (const RecordedRequest& r : server.requests()) order.push_back(r.path);
    // Equal priorities keep the order of sending, so /normal-a comes before /normal-b.
    EXPECT_EQ(order, (std::vector<std::string>{"/first", "/high", "/normal-a", "/normal-b", "/below", "/low"}));
}

}  // namespace

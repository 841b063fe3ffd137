/*
 * Runs a real CurlHttpClient against loopback HTTPS servers and checks which certificates it
 * accepts. A test sends a request, polls the client until the request reports done, then compares
 * both ends: the error and text seen by the caller, and the number of requests the server counted.
 * The count on the server side shows whether a refused certificate stopped the exchange before the
 * form went out.
 */
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/Settings.hpp"
#include "platform/http/CurlHttpClient.hpp"
#include "support/LoopbackServer.hpp"
#include "support/PollUntil.hpp"

using namespace pagepop::engine;

using pagepop::engine::Settings;
using pagepop::platform::CurlHttpClient;
using pagepop::platform::HttpForm;
using pagepop::test::LoopbackReply;
using pagepop::test::LoopbackServer;
using pagepop::test::pollUntil;
using ::testing::HasSubstr;

namespace {

TEST(Https, TrustsOnlyCertificatesFromTheConfiguredAuthorityForTheRightHost) {
    enum class Trust { None, ServersCa, OtherCa, ServersCaFromEnvironment };
    struct Case {
        std::string name;
        std::vector<std::string> certificateNames;
        Trust trust;
        std::string errorPart;  // empty: must succeed
    };
    const std::vector<Case> cases = {
        {"trusted CA, right host", {"127.0.0.1"}, Trust::ServersCa, ""},
        {"trusted CA from environment", {"localhost", "127.0.0.1"}, Trust::ServersCaFromEnvironment, ""},
        {"no CA added", {"127.0.0.1"}, Trust::None, "certificate"},
        {"another server's CA", {"127.0.0.1"}, Trust::OtherCa, "certificate"},
        {"trusted CA, wrong host", {"elsewhere.invalid"}, Trust::ServersCa, "127.0.0.1"},
    };
    // Lives through the whole loop, so its bundle stays available as an authority that did not
    // issue the certificate of the server under test.
    LoopbackServer other(LoopbackServer::Options{.https = true});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server(LoopbackServer::Options{.https = true, .certificateNames = c.certificateNames});
        server.setReply(LoopbackReply::ok("secret reply"));
        Settings settings;
        if (c.trust == Trust::ServersCa) settings.set("http.caBundle", server.caBundle().string());
        if (c.trust == Trust::OtherCa) settings.set("http.caBundle", other.caBundle().string());
        if (c.trust == Trust::ServersCaFromEnvironment) {
            settings.set("http.caBundle", other.caBundle().string());  // the environment wins
            ::setenv("PAGEPOP_HTTP_CA_BUNDLE", server.caBundle().c_str(), 1);
        }
        // The client is built while the variable is set, and the variable is removed straight
        // after so that later cases do not inherit it. The environment case passes only if the
        // client has picked up the value by the time its constructor returns.
        auto client = std::make_unique<CurlHttpClient>(settings);
        ::unsetenv("PAGEPOP_HTTP_CA_BUNDLE");
        HttpForm form;
        form.addField("password", "do-not-send-unverified");

        auto request = client->send(server.url("/secure"), &form);
        ASSERT_TRUE(pollUntil(*client, [&] { return request->isDone(); }));

        if (c.errorPart.empty()) {
            EXPECT_EQ(request->error(), "");
            EXPECT_EQ(request->text(), "secret reply");
            // Has to stop the test on a mismatch, because front() on an empty request list would
            // be undefined.
            ASSERT_EQ(server.requestCount(), 1u);
            ASSERT_NE(server.requests().front().part("password"), nullptr);
        } else {
            EXPECT_THAT(request->error(), HasSubstr(c.errorPart));
            EXPECT_EQ(request->text(), "");
            EXPECT_EQ(server.requestCount(), 0u) << "the form reached a server that was not verified";
        }
    }
}

TEST(Https, MissingCaBundleFileFailsTheRequest) {
    LoopbackServer server(LoopbackServer::Options{.https = true});
    // The key caBundle in section http is the same setting as "http.caBundle" above. The named
    // file must not exist in the working directory.
    Settings settings = Settings::fromString("[http]\ncaBundle = \"no-such-ca.pem\"\n");
    CurlHttpClient client(settings);

    auto request = client.send(server.url("/"), nullptr);
    ASSERT_TRUE(pollUntil(client, [&] { return request->isDone(); }));

    EXPECT_TRUE(request->hasError());
    EXPECT_EQ(server.requestCount(), 0u);
}

}  // namespace

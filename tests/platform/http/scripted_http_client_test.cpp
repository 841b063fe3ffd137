/*
 * Pins down how ScriptedHttpClient answers requests from outcomes queued beforehand or set later
 * through an exchange. An exchange and the request returned by send are two views of one transfer,
 * so progress, priority and cancellation set on one side show on the other. Outcomes take effect
 * either at once or at a given poll, which lets the tests step through time without a server.
 */
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/http/ScriptedHttpClient.hpp"

using pagepop::platform::HttpForm;
using pagepop::platform::HttpRequest;
using pagepop::platform::ScriptedHttpClient;
using pagepop::platform::ScriptedOutcome;
using pagepop::platform::ThreadPriority;

namespace {

TEST(ScriptedHttpClient, RequestsTakeOutcomesForTheirUrlBeforeThoseForAnyUrl) {
    ScriptedHttpClient client;
    client.script("", ScriptedOutcome::success("any 1"));
    client.script("http://main/", ScriptedOutcome::failure("HTTP/1.1 500 Internal Server Error", "main body", 500));
    client.script("", ScriptedOutcome::failure("java.io.EOFException", "any 2"));

    auto main = client.send("http://main/", nullptr);
    auto first = client.send("http://alt/", nullptr);
    auto second = client.send("http://main/", nullptr);
    auto unscripted = client.send("http://alt/", nullptr);

    // No poll() has run yet: an outcome without afterPoll is already in force here.
    EXPECT_TRUE(main->isDone());
    EXPECT_EQ(main->error(), "HTTP/1.1 500 Internal Server Error");
    EXPECT_EQ(main->text(), "main body");
    EXPECT_EQ(main->status(), 500);
    EXPECT_EQ(first->text(), "any 1");
    EXPECT_FALSE(first->hasError());
    EXPECT_EQ(second->error(), "java.io.EOFException");
    EXPECT_EQ(second->text(), "any 2");
    EXPECT_FALSE(unscripted->isDone());
    EXPECT_EQ(unscripted->progress(), 0.0f);
    EXPECT_EQ(client.scriptedLeft(), 0u);
    EXPECT_EQ(client.requestCount(), 4u);
    EXPECT_EQ(client.requestCount("http://main/"), 2u);
}

TEST(ScriptedHttpClient, ScheduledOutcomesApplyAtTheirPoll) {
    ScriptedHttpClient client;
    client.script("u", ScriptedOutcome::running(0.25f).afterPoll(1));
    auto request = client.send("u", nullptr);
    // An exchange that is already under way can be given further outcomes, here one that follows
    // the scripted 0.25 progress.
    client.last().schedule(ScriptedOutcome::success("late").afterPoll(3));

    std::vector<float> progress;
    std::vector<bool> done;
    for (int i = 0; i < 4; ++i) {
        // Values are read before poll(), so index i holds the state after i polls: 0 at the start,
        // 0.25 after the first, unchanged after the second, finished after the third.
        progress.push_back(request->progress());
        done.push_back(request->isDone());
        client.poll();
    }
    EXPECT_EQ(progress, (std::vector<float>{0.0f, 0.25f, 0.25f, 1.0f}));
    EXPECT_EQ(done, (std::vector<bool>{false, false, false, true}));
    EXPECT_EQ(request->text(), "late");
}

TEST(ScriptedHttpClient, ExchangeRecordsTheRequestAndWhatBecameOfIt) {
    ScriptedHttpClient client;
    HttpForm form;
    form.addField("name", "Ana");
    const std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G'};
    form.addFile("texture", png, "ana.png");

    auto post = client.send("http://up/", &form);
    form.addField("late", "not sent");  // the request took a copy
    auto get = client.send("http://down/", nullptr);
    post->setPriority(ThreadPriority::High);

    auto& up = client.exchange(0);
    EXPECT_TRUE(up.isPost());
    ASSERT_EQ(up.form()->parts().size(), 2u);
    // addFile was given no content type, so the generic one is sent; the .png ending does not
    // change that.
    EXPECT_EQ(up.form()->parts()[1].sentContentType(), "application/octet-stream");
    EXPECT_EQ(up.priority(), ThreadPriority::High);
    EXPECT_FALSE(client.exchange(1).isPost());
    EXPECT_EQ(client.exchange(1).priority(), ThreadPriority::Normal);

    up.setProgress(0.5f);
    EXPECT_EQ(post->progress(), 0.5f);
    post->cancel();
    EXPECT_TRUE(up.cancelled());
    EXPECT_EQ(post->error(), HttpRequest::cancelledError);
    up.succeed("too late");  // a finished exchange keeps its result
    EXPECT_EQ(post->error(), HttpRequest::cancelledError);

    // The reverse order of the case above: the exchange finishes first, so the cancel that follows
    // is not recorded.
    client.exchange(1).succeed("bytes");
    get->cancel();
    EXPECT_FALSE(client.exchange(1).cancelled());
    EXPECT_FALSE(client.exchange(1).released());
    // Dropping the test's only handle marks the exchange as released, yet the client keeps the
    // exchange itself and it can still be inspected.
    get.reset();
    EXPECT_TRUE(client.exchange(1).released());
    EXPECT_THROW((void)client.exchange(2), std::out_of_range);
}

}  // namespace

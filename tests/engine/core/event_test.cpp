/*
 * Checks Event's subscriber list: calling order, changes made during a raise, and use from several
 * threads. subscribe returns a token that unsubscribe later takes, and a raise calls the
 * subscribers that were present when it began. Subscribers add to counters or strings, so the
 * totals show who was called.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "engine/core/Event.hpp"

namespace pagepop::engine {
namespace {

TEST(Event, RaisesInSubscriptionOrderAndNothingWhenEmpty) {
    Event<int, const std::string&> e;
    e.raise(1, "nobody listens");
    std::string seen;
    const EventToken a = e.subscribe([&](int n, const std::string& s) { seen += "a" + std::to_string(n) + s; });
    const EventToken b = e.subscribe([&](int n, const std::string&) { seen += "b" + std::to_string(n); });
    e.subscribe([&](int, const std::string&) { seen += "c"; });
    e.raise(2, "x");
    EXPECT_EQ(seen, "a2xb2c");
    EXPECT_TRUE(e.unsubscribe(a));
    // A token works once; the second attempt reports that nothing was removed.
    EXPECT_FALSE(e.unsubscribe(a));
    seen.clear();
    e.raise(3, "");
    EXPECT_EQ(seen, "b3c");
    EXPECT_TRUE(e.unsubscribe(b));
    EXPECT_EQ(e.size(), 1u);
}

TEST(Event, ASubscriberChangingTheListDuringARaiseAffectsOnlyLaterRaises) {
    Event<> e;
    int calls = 0;
    // Declared apart from the subscription, because the subscriber reads it by reference to remove
    // itself.
    EventToken self;
    self = e.subscribe([&] {
        ++calls;
        e.unsubscribe(self);
        e.subscribe([&] { calls += 10; });
    });
    e.raise();
    EXPECT_EQ(calls, 1);
    e.raise();
    // The first raise adds 1 and swaps the subscriber without calling the new one. The second
    // calls just the new one, giving 1 + 10.
    EXPECT_EQ(calls, 11);
}

TEST(Event, ConcurrentSubscribersAreAllKept) {
    constexpr int kThreads = 8;
    constexpr int kEach = 200;
    Event<int&> e;
    std::atomic<bool> go{false};
    // Sized before the threads start, and each thread touches its own inner list, so no lock is
    // needed here.
    std::vector<std::vector<EventToken>> tokens(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < kEach; ++i) {
                tokens[t].push_back(e.subscribe([](int& n) { ++n; }));
                // Local to the thread, so subscribers called from different threads do not
                // increment the same int.
                int scratch = 0;
                e.raise(scratch);  // raising while others swap the list is safe
            }
        });
    // Releases the waiting threads together, which makes their changes overlap more.
    go = true;
    for (auto& th : threads) th.join();

    int count = 0;
    e.raise(count);
    EXPECT_EQ(count, kThreads * kEach);
    std::set<std::uint64_t> ids;
    for (const auto& list : tokens)
        for (EventToken tok : list) ids.insert(tok.id);
    // A set drops duplicates, so 1600 ids means no token was handed out twice.
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kThreads * kEach));

    // Unsubscribing concurrently leaves exactly the ones not removed.
    threads.clear();
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; i += 2) EXPECT_TRUE(e.unsubscribe(tokens[t][i]));
        });
    for (auto& th : threads) th.join();
    count = 0;
    e.raise(count);
    // Each thread removes its 100 even entries, leaving 800 of 1600.
    EXPECT_EQ(count, kThreads * kEach / 2);
}

}  // namespace
}  // namespace pagepop::engine

/*
 * Checks what the static Log calls hand to their listeners. A test registers hooks with
 * Log::addHook or makes a LogCapture, writes lines, and compares the message, stack trace and kind
 * that came through. Hooks stay registered until removed by their token, so a hook that refers to
 * a test's locals has to go before the test returns.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/core/Log.hpp"
#include "support/LogCapture.hpp"

namespace pagepop::engine {
namespace {

using pagepop::test::LogCapture;

TEST(Log, EveryHookGetsMessageTraceAndKind) {
    struct Case {
        LogKind kind;
        bool traced;
    };
    const Case cases[] = {{LogKind::Information, false}, {LogKind::Warning, false}, {LogKind::Error, true},
                          {LogKind::Exception, true},    {LogKind::Assertion, true}};
    // Two captures at once show that a line goes to both, not just to the newest listener.
    LogCapture first, second;
    for (const Case& c : cases) Log::write(c.kind, "line " + std::string(logKindName(c.kind)));
    for (const LogCapture* capture : {&first, &second}) {
        const auto lines = capture->lines();
        // Has to stop the test on a mismatch, because the loop below uses i to index cases as
        // well.
        ASSERT_EQ(lines.size(), std::size(cases));
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].kind, cases[i].kind);
            EXPECT_EQ(lines[i].message, "line " + std::string(logKindName(cases[i].kind)));
            EXPECT_EQ(!lines[i].stackTrace.empty(), cases[i].traced) << lines[i].message;
        }
    }
}

TEST(Log, RemovedHookHearsNothingMore) {
    std::vector<std::string> heard;
    const EventToken t = Log::addHook([&](const std::string& m, const std::string&, LogKind) { heard.push_back(m); });
    Log::info("one");
    EXPECT_TRUE(Log::removeHook(t));
    Log::info("two");
    EXPECT_EQ(heard, std::vector<std::string>{"one"});
}

TEST(Log, ExceptionLinesCarryTheContextAndText) {
    LogCapture log;
    try {
        throw std::runtime_error("disk full");
    } catch (...) {
        Log::exception("saving", std::current_exception());
    }
    try {
        // An int has no what(), so the log falls back to a fixed text after the context.
        throw 42;
    } catch (...) {
        Log::exception("counting", std::current_exception());
    }
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].message, "saving: disk full");
    EXPECT_EQ(lines[0].kind, LogKind::Exception);
    EXPECT_EQ(lines[1].message, "counting: an exception that is not a std::exception");
}

TEST(Log, AHookThatLogsDoesNotHearItselfAndAThrowingHookIsContained) {
    int heard = 0;
    const EventToken echo = Log::addHook([&](const std::string&, const std::string&, LogKind) {
        ++heard;
        // Written while a line is being delivered. If it were passed on, echo would call itself
        // without end; heard and after both stay at 1, so the nested line reaches neither hook.
        Log::error("from inside a hook");
    });
    const EventToken thrower =
        Log::addHook([](const std::string&, const std::string&, LogKind) { throw std::runtime_error("hook broke"); });
    int after = 0;
    const EventToken later = Log::addHook([&](const std::string&, const std::string&, LogKind) { ++after; });
    EXPECT_NO_THROW(Log::info("outer"));
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(after, 1);  // a hook after the throwing one still hears the line
    Log::removeHook(echo);
    Log::removeHook(thrower);
    Log::removeHook(later);
}

TEST(Log, LinesFromManyThreadsAllArrive) {
    LogCapture log;
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 100; ++i) Log::warning("thread " + std::to_string(t));
        });
    // Joining first makes the counts final: 6 threads of 100 lines give 600.
    for (auto& th : threads) th.join();
    EXPECT_EQ(log.count(LogKind::Warning), 600u);
    EXPECT_EQ(log.count(LogKind::Warning, "thread 3"), 100u);
}

}  // namespace
}  // namespace pagepop::engine

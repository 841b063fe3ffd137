/*
 * Checks calls queued on a component by operation name with a delay. Caller's operations write
 * their tag, name and frame number to a journal, so one string shows both what ran and when.
 * Frames last 0.1 seconds, which lets a delay be read as a frame number.
 */
#include <gtest/gtest.h>

#include "Recorder.hpp"
#include "engine/core/Engine.hpp"
#include "support/LogCapture.hpp"

namespace pagepop::engine {
namespace {

using pagepop::test::Journal;
using pagepop::test::LogCapture;

class Caller : public Component {
public:
    // The tag is captured by value because the operations outlive this constructor; the journal is
    // captured by reference and must outlive the component.
    Caller(Journal& j, std::string tag) {
        for (const char* op : {"hide", "show"})
            registerOperation(op, [&j, tag, op] { j.add(tag + ":" + op + "@" + std::to_string(Time::frameCount())); });
    }
};

class DelayedCalls : public ::testing::Test {
protected:
    // Declared before the engine, so it is destroyed after it.
    Journal journal;
    Engine engine;
    Caller& a = engine.createObject("a").addComponent<Caller>(journal, "a");
    Caller& b = engine.createObject("b").addComponent<Caller>(journal, "b");
    void frames(int n) {
        for (int i = 0; i < n; ++i) engine.runFrame(0.1f);
    }
};

TEST_F(DelayedCalls, RunOnceAfterScaledSeconds) {
    a.invoke("hide", 0.25f);
    a.invoke("show", 0.0f);
    EXPECT_TRUE(a.isInvoking("hide"));
    EXPECT_FALSE(a.isInvoking("missing"));
    frames(4);
    // Time reaches 0.1, 0.2 and 0.3, so 0.25 is first passed in frame 3. A delay of 0 still waits
    // for the next frame.
    EXPECT_EQ(journal.take(), "a:show@1 a:hide@3");
    EXPECT_FALSE(a.isInvoking());
}

TEST_F(DelayedCalls, DueCallsRunInDueOrderThenAskingOrder) {
    a.invoke("hide", 0.2f);
    b.invoke("show", 0.1f);
    b.invoke("hide", 0.1f);
    frames(2);
    // a asked first but is due last; b's two calls are due together and keep the order of asking.
    EXPECT_EQ(journal.take(), "b:show@1 b:hide@1 a:hide@2");
}

TEST_F(DelayedCalls, CancellingANameRemovesAllItsCallsOnThatComponentOnly) {
    a.invoke("hide", 0.1f);
    a.invoke("hide", 0.3f);
    a.invoke("show", 0.1f);
    b.invoke("hide", 0.1f);
    a.cancelInvoke("hide");
    EXPECT_FALSE(a.isInvoking("hide"));
    EXPECT_TRUE(a.isInvoking("show"));
    EXPECT_TRUE(b.isInvoking("hide"));
    frames(4);
    EXPECT_EQ(journal.take(), "a:show@1 b:hide@1");
}

TEST_F(DelayedCalls, ACallCanCancelOneDueInTheSameFrame) {
    // Both calls are due in frame 1 and this one was asked for first, so the other is cancelled
    // after falling due but before its turn.
    a.registerOperation("first", [&] { b.cancelInvoke("show"); });
    a.invoke("first", 0.1f);
    b.invoke("show", 0.1f);
    frames(2);
    EXPECT_EQ(journal.take(), "");
}

TEST_F(DelayedCalls, HeldWhileTheTimeScaleIsZero) {
    a.invoke("show", 0.0f);
    Time::setTimeScale(0.0f);
    frames(3);
    EXPECT_EQ(journal.take(), "");
    Time::setTimeScale(1.0f);
    frames(1);
    // The three held frames still count, hence frame 4.
    EXPECT_EQ(journal.take(), "a:show@4");
}

TEST_F(DelayedCalls, KeepRunningWhenDisabledButGoWithTheComponent) {
    a.invoke("show", 0.1f);
    b.invoke("show", 0.1f);
    a.setEnabled(false);
    b.destroyImmediate();
    frames(2);
    EXPECT_EQ(journal.take(), "a:show@1");
}

TEST_F(DelayedCalls, UnknownOperationIsAnErrorAndNothingIsQueued) {
    LogCapture log;
    a.invoke("ShowBannerAd", 0.0f);
    EXPECT_FALSE(a.isInvoking());
    EXPECT_TRUE(log.contains(LogKind::Error, "no operation named 'ShowBannerAd'"));
    EXPECT_FALSE(a.callOperation("ShowBannerAd"));
    EXPECT_TRUE(a.callOperation("hide"));
    // callOperation runs at once, before any frame, so the entry carries frame 0.
    EXPECT_EQ(journal.take(), "a:hide@0");
}

}  // namespace
}  // namespace pagepop::engine

/*
 * Checks that the engine belongs to one thread and that posting is the way in from others. Each
 * test starts from a fresh engine with one object and one Recorder, whose Journal collects what
 * the component did. Calls made on a worker must be refused with a logged error and leave engine
 * state as it was. Work handed to post() waits in a queue until runFrame() drains it, and that
 * queue can outlive the engine when someone else holds it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "Recorder.hpp"
#include "engine/core/Engine.hpp"
#include "support/LogCapture.hpp"

namespace pagepop::engine {
namespace {

using pagepop::test::Journal;
using pagepop::test::LogCapture;
using pagepop::test::Recorder;

class Threads : public ::testing::Test {
protected:
    Journal journal;
    Engine engine;
    SceneObject& object = engine.createObject("o");
    Recorder& recorder = object.addComponent<Recorder>(journal, "r");

    // The join comes before the return, so the worker and the test never touch the engine at the
    // same time. That lets the actions capture by reference and the test read state afterwards
    // without locks.
    void onWorker(const std::function<void()>& f) {
        std::thread t(f);
        t.join();
    }
};

TEST_F(Threads, CallsFromAnotherThreadAreRefusedByName) {
    // The operation and the scene exist beforehand, so invoke and loadScene get valid names and
    // the wrong thread is the one reason left to refuse them.
    recorder.registerOperation("op", [] {});
    engine.registerScene("next", [](Scene&) {});
    // Empties the journal of set-up entries, so that the final check for "" sees only what the
    // worker calls caused.
    journal.take();
    struct Case {
        const char* call;
        std::function<void()> action;
    };
    const std::vector<Case> cases = {
        {"setActive", [&] { object.setActive(false); }},
        {"setEnabled", [&] { recorder.setEnabled(false); }},
        {"startRoutine", [&] { (void)recorder.startRoutine([]() -> Routine { co_return; }()); }},
        {"invoke", [&] { recorder.invoke("op", 0.0f); }},
        {"destroyImmediate", [&] { object.destroyImmediate(); }},
        {"destroy", [&] { recorder.destroy(); }},
        {"setParent", [&] { object.setParent(nullptr); }},
        {"runFrame", [&] { engine.runFrame(0.1f); }},
        {"loadScene", [&] { engine.loadScene("next"); }},
        {"addComponent", [&] { EXPECT_THROW(object.addComponent<Recorder>(journal, "x"), std::logic_error); }},
        {"createObject", [&] { EXPECT_THROW(engine.createObject("x"), std::logic_error); }},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case keeps the count of exactly one error per call.
        LogCapture log;
        onWorker(c.action);
        EXPECT_EQ(log.count(LogKind::Error), 1u) << c.call;
        EXPECT_TRUE(log.contains(LogKind::Error, std::string(c.call) + " was called off the main thread")) << c.call;
    }
    EXPECT_EQ(journal.take(), "");
    EXPECT_TRUE(object.activeSelf());
    EXPECT_TRUE(recorder.enabled());
    EXPECT_FALSE(recorder.isInvoking());
    EXPECT_FALSE(recorder.destroying());
    EXPECT_EQ(engine.clock().frameCount, 0);
    EXPECT_EQ(engine.activeSceneName(), "untitled");
    // The one root is the fixture's "o"; the refused createObject left nothing behind.
    EXPECT_EQ(engine.activeScene().rootCount(), 1u);
}

TEST_F(Threads, PostedWorkRunsOnTheMainThreadAtTheStartOfTheNextFrame) {
    Time::setFixedDeltaTime(10.0f);
    recorder.recordUpdates = false;
    engine.runFrame(0.1f);
    journal.take();
    const auto mainId = std::this_thread::get_id();
    std::vector<std::thread> workers;
    std::vector<std::vector<int>> order(4);
    // This flag and the lists are written without a lock, which is sound only because the posted
    // work runs on a single thread.
    bool allOnMain = true;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&, w] {
            for (int i = 0; i < 50; ++i)
                engine.post([&, w, i] {
                    allOnMain = allOnMain && std::this_thread::get_id() == mainId;
                    order[w].push_back(i);
                });
        });
    for (auto& t : workers) t.join();
    EXPECT_TRUE(order[0].empty());
    recorder.recordUpdates = true;
    // Reads the list during update: seeing all 50 entries shows that the queue is drained before
    // components update.
    recorder.actions["update"] = [&] { journal.add("seen " + std::to_string(order[3].size())); };
    engine.runFrame(0.1f);
    EXPECT_EQ(journal.take(), "r:update seen 50");
    EXPECT_TRUE(allOnMain);
    for (const auto& list : order) {
        ASSERT_EQ(list.size(), 50u);
        // Order is required within one worker's posts only; how the four workers interleave is
        // left open.
        for (int i = 0; i < 50; ++i) EXPECT_EQ(list[i], i);
    }
}

TEST_F(Threads, FailingPostedWorkIsLoggedAndTheRestRuns) {
    LogCapture log;
    int ran = 0;
    // The failing item is posted first, so the second one runs only if the drain goes on after an
    // exception.
    engine.post([] { throw std::runtime_error("sign-in reply was garbled"); });
    engine.post([&] { ++ran; });
    engine.runFrame(0.1f);
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(log.contains(LogKind::Exception, "sign-in reply was garbled"));
}

TEST(ThreadsLifetime, PostingAfterTheEngineIsGoneIsHarmless) {
    // This shared pointer keeps the queue alive after the engine is destroyed; the late item is
    // stored but nobody is left to run it.
    std::shared_ptr<WorkQueue> queue;
    bool ran = false;
    {
        Engine e;
        queue = e.workQueue();
    }
    std::thread([&] { queue->post([&] { ran = true; }); }).join();
    EXPECT_EQ(queue->size(), 1u);
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace pagepop::engine

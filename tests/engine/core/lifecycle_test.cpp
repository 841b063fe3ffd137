/*
 * Checks the order in which the engine calls components: create, enable, start, updates, disable
 * and destroy, along with pointer and pause events. A Recorder writes its tag and the name of each
 * call to a journal, and can run an action or throw inside a chosen call. journal.take() returns
 * the entries joined by spaces and empties the journal, so each expectation covers just what
 * happened since the last take. Many tests lengthen the fixed step beyond their frames, which
 * keeps fixed-step entries out of these strings.
 */
#include <gtest/gtest.h>

#include "Recorder.hpp"
#include "engine/core/Engine.hpp"
#include "support/LogCapture.hpp"

namespace pagepop::engine {
namespace {

using pagepop::test::Journal;
using pagepop::test::LogCapture;
using pagepop::test::Recorder;

constexpr float kDt = 0.1f;  // several fixed steps would clutter the journal; silence them where needed

class Lifecycle : public ::testing::Test {
protected:
    Journal journal;  // outlives the engine, whose teardown still records
    Engine engine;
};

TEST_F(Lifecycle, CreationEnablingStartAndUpdatesInOrder) {
    SceneObject& o = engine.createObject("o");
    auto& r = o.addComponent<Recorder>(journal, "a");
    r.recordUpdates = true;
    EXPECT_EQ(journal.take(), "a:create a:enable");  // inside addComponent
    Time::setFixedDeltaTime(1.0f);                   // no fixed step in these frames
    engine.runFrame(kDt);
    // Start waits for the first frame instead of running inside addComponent, and comes before the
    // first update.
    EXPECT_EQ(journal.take(), "a:start a:update");
    engine.runFrame(kDt);
    EXPECT_EQ(journal.take(), "a:update");

    r.setEnabled(false);
    r.setEnabled(false);  // no second call
    EXPECT_EQ(journal.take(), "a:disable");
    engine.runFrame(kDt);
    EXPECT_EQ(journal.take(), "");
    r.setEnabled(true);
    engine.runFrame(kDt);
    // The enable entry comes from setEnabled itself, before the frame runs.
    EXPECT_EQ(journal.take(), "a:enable a:update");  // start ran once only

    o.destroyImmediate();
    // An enabled component is disabled before it is destroyed.
    EXPECT_EQ(journal.take(), "a:disable a:destroy");
}

TEST_F(Lifecycle, InactiveObjectDefersCreationUntilFirstActivation) {
    SceneObject& parent = engine.createObject("parent");
    SceneObject& child = parent.createChild("child");
    // Has to come before addComponent; on an active object creation would run right there.
    parent.setActive(false);
    child.addComponent<Recorder>(journal, "c");
    EXPECT_FALSE(child.activeInHierarchy());
    engine.runFrame(kDt);
    EXPECT_EQ(journal.take(), "");

    // Switched off before the parent comes on, so that activating the parent alone is not enough:
    // the object's own flag and those of its ancestors must all be set.
    child.setActive(false);
    parent.setActive(true);  // the child itself is still off
    EXPECT_EQ(journal.take(), "");
    child.setActive(true);
    EXPECT_EQ(journal.take(), "c:create c:enable");
    parent.setActive(false);
    EXPECT_EQ(journal.take(), "c:disable");
    parent.setActive(true);
    EXPECT_EQ(journal.take(), "c:enable");  // created once
}

TEST_F(Lifecycle, DisabledComponentIsCreatedButNotStartedUntilEnabled) {
    Time::setFixedDeltaTime(1.0f);
    SceneObject& o = engine.createObject("o");
    // Creation depends on the object being active, and the component's own flag holds back just
    // enabling and starting.
    auto& r = o.addComponent<Recorder>(journal, "d", /*startEnabled=*/false);
    EXPECT_EQ(journal.take(), "d:create");
    EXPECT_FALSE(r.isActiveAndEnabled());
    engine.runFrame(kDt);
    EXPECT_EQ(journal.take(), "");
    r.setEnabled(true);
    EXPECT_EQ(journal.take(), "d:enable");
    engine.runFrame(kDt);
    EXPECT_EQ(journal.take(), "d:start d:update");
}

TEST_F(Lifecycle, StartWaitsWhileDisabledBeforeTheFirstFrame) {
    Time::setFixedDeltaTime(1.0f);
    auto& r = engine.createObject("o").addComponent<Recorder>(journal, "s");
    r.setEnabled(false);
    // Drops the create, enable and disable entries made so far.
    journal.take();
    engine.runFrame(kDt);
    engine.runFrame(kDt);
    EXPECT_EQ(journal.take(), "");
    r.setEnabled(true);
    engine.runFrame(kDt);
    // The two frames spent disabled did not use up the start; it is still owed and runs once.
    EXPECT_EQ(journal.take(), "s:enable s:start s:update");
}

TEST_F(Lifecycle, ComponentAddedDuringUpdateStartsNextFrame) {
    Time::setFixedDeltaTime(1.0f);
    auto& a = engine.createObject("a").addComponent<Recorder>(journal, "a");
    a.actions["update"] = [&] {
        // The frame check keeps a from creating another b on every later update.
        if (engine.clock().frameCount == 1) engine.createObject("b").addComponent<Recorder>(journal, "b");
    };
    journal.take();
    engine.runFrame(kDt);
    // b is created and enabled at once, but the frame's start calls are already over, so it
    // neither starts nor updates yet.
    EXPECT_EQ(journal.take(), "a:start a:update b:create b:enable");
    engine.runFrame(kDt);
    // Pending starts run before any update, so b's start comes ahead of a's update.
    EXPECT_EQ(journal.take(), "b:start a:update b:update");
}

TEST_F(Lifecycle, ComponentAddedDuringStartStartsInTheSameFrame) {
    Time::setFixedDeltaTime(1.0f);
    auto& a = engine.createObject("a").addComponent<Recorder>(journal, "a");
    a.actions["start"] = [&] { engine.createObject("b").addComponent<Recorder>(journal, "b"); };
    journal.take();
    engine.runFrame(kDt);
    // The start pass also takes components added while it runs, so b is started in time for this
    // frame's updates.
    EXPECT_EQ(journal.take(), "a:start b:create b:enable b:start a:update b:update");
}

TEST_F(Lifecycle, UpdatesRunByPhaseThenExecutionOrderThenCreationOrder) {
    Time::setFixedDeltaTime(1.0f);
    struct Case {
        const char* tag;
        int order;
        FramePhase phase;
    };
    // Created in mixed order on purpose, so that the sorted result cannot come from creation order
    // alone.
    for (Case c : {Case{"app1", 0, FramePhase::Default}, Case{"late", 5, FramePhase::Default},
                   Case{"tracker", 0, FramePhase::Sensors}, Case{"early", -5000, FramePhase::Default},
                   Case{"pump", 10, FramePhase::Transfers}, Case{"app2", 0, FramePhase::Default}}) {
        auto& r = engine.createObject(c.tag).addComponent<Recorder>(journal, c.tag);
        r.setExecutionOrder(c.order);
        r.setFramePhase(c.phase);
    }
    engine.runFrame(kDt);
    journal.take();
    engine.runFrame(kDt);
    // The phase outranks the order: pump has order 10 and still runs ahead of early at -5000.
    // Within the default phase the orders are -5000, 0, 0 and 5, and the two equal ones keep their
    // creation order.
    EXPECT_EQ(journal.take(), "pump:update tracker:update early:update app1:update app2:update late:update");
}

TEST_F(Lifecycle, FixedStepsFollowScaledTime) {
    struct Case {
        float dt;
        float scale;
        int fixedSteps;
    };
    // The steps are the whole multiples of 0.02 in dt times scale: 0.1 at scale 1 gives 5, and 0.1
    // at scale 0.5 is 0.05, which gives 2 with 0.01 left over. At scale 0 no time passes at all.
    const Case cases[] = {{0.02f, 1.0f, 1}, {0.1f, 1.0f, 5}, {0.01f, 1.0f, 0}, {0.1f, 0.5f, 2}, {0.1f, 0.0f, 0}};
    for (const Case& c : cases) {
        Journal j;
        Engine e;
        auto& r = e.createObject("f").addComponent<Recorder>(j, "f");
        // A value no step can produce, so an action that never ran does not pass for a correct
        // delta.
        float seenDelta = -1.0f;
        r.actions["fixed"] = [&] { seenDelta = Time::deltaTime(); };
        e.runFrame(0.0f);  // starts it; no time passes
        j.take();
        Time::setTimeScale(c.scale);
        e.runFrame(c.dt);
        int fixed = 0;
        // The comparison is true or false and adds 1 or 0.
        for (const auto& entry : j.entries) fixed += entry == "f:fixed";
        EXPECT_EQ(fixed, c.fixedSteps) << "dt " << c.dt << " scale " << c.scale;
        if (c.fixedSteps > 0) {
            // Inside a fixed step deltaTime() gives the step's length, not that of the frame, even
            // when the time scale is 0.5.
            EXPECT_FLOAT_EQ(seenDelta, 0.02f) << "delta time inside a fixed step";
        }
    }
}

TEST_F(Lifecycle, DeactivatingDisablesTheSubtreeAndKeepsOwnFlags) {
    SceneObject& root = engine.createObject("root");
    SceneObject& mid = root.createChild("mid");
    SceneObject& leaf = mid.createChild("leaf");
    auto& a = root.addComponent<Recorder>(journal, "root");
    auto& b = leaf.addComponent<Recorder>(journal, "leaf");
    journal.take();
    root.setActive(false);
    // Parents are told before their children, both when disabling and when enabling.
    EXPECT_EQ(journal.take(), "root:disable leaf:disable");
    // An ancestor's state never overwrites the flags of the leaf or its component. Their own flags
    // stay true, and that is how reactivating the root brings the leaf back.
    EXPECT_TRUE(leaf.activeSelf());
    EXPECT_FALSE(leaf.activeInHierarchy());
    EXPECT_TRUE(b.enabled());
    EXPECT_FALSE(b.isActiveAndEnabled());
    root.setActive(true);
    EXPECT_EQ(journal.take(), "root:enable leaf:enable");
    EXPECT_TRUE(a.isActiveAndEnabled());
}

TEST_F(Lifecycle, ReparentingUnderAnInactiveObjectDisables) {
    SceneObject& off = engine.createObject("off");
    off.setActive(false);
    SceneObject& o = engine.createObject("o");
    o.addComponent<Recorder>(journal, "o");
    journal.take();
    // Moving the object counts as a change of activity: it takes on the state of its new parent at
    // once.
    o.setParent(&off);
    EXPECT_EQ(journal.take(), "o:disable");
    // A null parent makes it a root object, so its own flag alone decides again.
    o.setParent(nullptr);
    EXPECT_EQ(journal.take(), "o:enable");
}

TEST_F(Lifecycle, DeferredDestroyHappensAfterEndOfFrameRoutines) {
    Time::setFixedDeltaTime(1.0f);
    SceneObject& o = engine.createObject("o");
    auto& r = o.addComponent<Recorder>(journal, "o");
    // Keeps the update call out of the journal.
    r.recordUpdates = false;
    // Both handles are taken while the object lives, so the checks at the end can tell that they
    // notice its destruction.
    const ObjectHandle handle = o.handle();
    const Handle<Recorder> component(&r);
    r.actions["start"] = [&] {
        // The journal is passed as a parameter and not captured. The lambda object is gone at the
        // end of this statement while the routine is still suspended, so a captured reference
        // would be lost, whereas parameters are kept in the coroutine itself.
        r.startRoutine([](Journal& j) -> Routine {
            co_await endOfFrame();
            j.add("o:end-of-frame");
        }(journal));
        // Only marks the object; the routine started above still reaches its end-of-frame point
        // first.
        o.destroy();
    };
    engine.runFrame(kDt);
    EXPECT_EQ(journal.take(), "o:create o:enable o:start o:end-of-frame o:disable o:destroy");
    EXPECT_FALSE(handle);
    EXPECT_FALSE(component);
}

TEST_F(Lifecycle, ExceptionEndsOnlyThatCallAndTheFrameGoesOn) {
    Time::setFixedDeltaTime(1.0f);
    LogCapture log;
    auto& bad = engine.createObject("bad").addComponent<Recorder>(journal, "bad");
    engine.createObject("good").addComponent<Recorder>(journal, "good");
    bad.throwIn = "update";
    journal.take();
    engine.runFrame(kDt);
    engine.runFrame(kDt);
    // The bad component is called again in the second frame, so a throw does not disable it, and
    // the one after it in the same pass still gets its turn.
    EXPECT_EQ(journal.take(), "bad:start good:start bad:update good:update bad:update good:update");
    EXPECT_EQ(log.count(LogKind::Exception), 2u);
    // The log names the call, the component type and the object, followed by the exception's own
    // text.
    EXPECT_TRUE(log.contains(LogKind::Exception, "onUpdate of Recorder on 'bad': boom in bad update"));
    const auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_FALSE(lines.front().stackTrace.empty());
}

TEST_F(Lifecycle, ExceptionInCreateStillEnables) {
    LogCapture log;
    SceneObject& p = engine.createObject("p");
    // With the object inactive, throwIn can be set before creation runs; otherwise onCreate would
    // be over when addComponent returned.
    p.setActive(false);
    auto& t = p.addComponent<Recorder>(journal, "t2");
    t.throwIn = "create";
    p.setActive(true);
    // The failed create is not tried again and does not block enabling.
    EXPECT_EQ(journal.take(), "t2:create t2:enable");
    EXPECT_TRUE(log.contains(LogKind::Exception, "onCreate of Recorder on 'p'"));
}

TEST_F(Lifecycle, PointerEventsReachEnabledComponentsOfTheObject) {
    SceneObject& o = engine.createObject("o");
    o.addComponent<Recorder>(journal, "on");
    auto& off = o.addComponent<Recorder>(journal, "off");
    // Its disable entry goes with the take below, leaving an object with one component that
    // listens and one that does not.
    off.setEnabled(false);
    engine.createObject("other").addComponent<Recorder>(journal, "other");
    journal.take();
    PointerEvent e;
    e.pointerId = 7;
    engine.sendPointer(o, PointerPhase::Down, e);
    engine.sendPointer(o, PointerPhase::Drag, e);
    engine.sendPointer(o, PointerPhase::Up, e);
    // The number after each call is the pointer id. Neither the disabled component nor the other
    // object hears anything.
    EXPECT_EQ(journal.take(), "on:down7 on:drag7 on:up7");
}

TEST_F(Lifecycle, PauseIsBroadcastOnChangeOnly) {
    engine.createObject("a").addComponent<Recorder>(journal, "a");
    SceneObject& inactive = engine.createObject("b");
    inactive.addComponent<Recorder>(journal, "b");
    inactive.setActive(false);
    // An object kept across loads must still be reached by the broadcast.
    engine.createObject("c").addComponent<Recorder>(journal, "c").object().keepAcrossLoads();
    journal.take();
    engine.setPaused(true);
    // Already paused, so nothing is sent.
    engine.setPaused(true);
    engine.setPaused(false);
    // b hears nothing, as its object is inactive.
    EXPECT_EQ(journal.take(), "a:pause c:pause a:resume c:resume");
}

}  // namespace
}  // namespace pagepop::engine

namespace pagepop::engine {
namespace {

TEST(LifecycleDestroy, DestroyingDuringTheUpdatePassSkipsTheGoneAndKeepsTheRest) {
    Journal journal;
    Engine engine;
    // Far longer than the frames used here, so no fixed step comes due.
    Time::setFixedDeltaTime(10.0f);
    auto& a = engine.createObject("a").addComponent<Recorder>(journal, "a");
    auto& b = engine.createObject("b").addComponent<Recorder>(journal, "b");
    auto& c = engine.createObject("c").addComponent<Recorder>(journal, "c");
    // Gets the starts over with, so the later entries come from the update pass alone.
    engine.runFrame(0.1f);
    journal.take();
    // a removes b before b's turn; c removes itself from inside its own call, which must
    // still be able to finish touching its own members.
    a.actions["update"] = [&] { b.object().destroyImmediate(); };
    c.actions["update"] = [&] { c.destroyImmediate(); };
    engine.runFrame(0.1f);
    // b has no update entry: it was still waiting for its turn in this pass when a destroyed it.
    // c's entry comes before its own removal.
    EXPECT_EQ(journal.take(), "a:update b:disable b:destroy c:update c:disable c:destroy");
    // Without this a's next update would use the reference to b, which no longer exists.
    a.actions.clear();
    engine.runFrame(0.1f);
    EXPECT_EQ(journal.take(), "a:update");
}

TEST(LifecycleDestroy, ChangingTheExecutionOrderTakesEffectNextPass) {
    Journal journal;
    Engine engine;
    Time::setFixedDeltaTime(10.0f);
    engine.createObject("a").addComponent<Recorder>(journal, "a");
    auto& b = engine.createObject("b").addComponent<Recorder>(journal, "b");
    engine.runFrame(0.1f);
    journal.take();
    // Moves b ahead of a, although a was created first; the order is worked out again for the next
    // pass and not fixed when components start.
    b.setExecutionOrder(-1);
    engine.runFrame(0.1f);
    EXPECT_EQ(journal.take(), "b:update a:update");
}

}  // namespace
}  // namespace pagepop::engine

/*
 * Drives coroutine routines on components through Engine::runFrame and checks when they resume and
 * when they end. The fixture builds an engine with one object and a Runner on it; tests start
 * routines there, step frames by hand and compare the journal or counters. Journal::take is used
 * to read what was written since the last take, so an extra or missing take shifts the later
 * expectations. A routine's first step runs inside startRoutine, which is why step counts begin at
 * 1 before a frame has run.
 */
#include <gtest/gtest.h>

#include "Recorder.hpp"
#include "engine/core/Engine.hpp"
#include "engine/core/Time.hpp"
#include "support/LogCapture.hpp"

namespace pagepop::engine {
namespace {

using pagepop::test::Guard;
using pagepop::test::Journal;
using pagepop::test::LogCapture;
using pagepop::test::Recorder;

// A component whose routines write to a journal.
class Runner : public Component {
public:
    explicit Runner(Journal& j) : journal(j) {}
    Journal& journal;
    int frameSeen = -1;

    // The tag is taken by value so that the coroutine keeps its own copy; a reference to the
    // caller's temporary would dangle after the first wait.
    Routine ticker(std::string tag, int steps) {
        for (int i = 0; i < steps; ++i) {
            journal.add(tag + std::to_string(i));
            co_await nextFrame();
        }
        journal.add(tag + "-done");
    }
    // The loop has no exit, so g goes away only when the coroutine itself is destroyed, and
    // destroyed therefore counts ended routines. Both references are used across waits and must
    // outlive the routine.
    Routine guarded(int& destroyed, int& steps) {
        Guard g(destroyed);
        for (;;) {
            ++steps;
            co_await nextFrame();
        }
    }
    // frameSeen stays at -1 until the wait is over, which lets tests tell "not resumed" from a
    // frame number.
    Routine seconds(float s) {
        co_await waitSeconds(s);
        frameSeen = static_cast<int>(Time::frameCount());
    }
};

class Routines : public ::testing::Test {
protected:
    // Counters that routine locals write to outlive the engine, whose teardown ends them.
    int destroyed = 0, steps = 0;
    Journal journal;
    Engine engine;

    Routines() {
        Time::setFixedDeltaTime(10.0f);  // keep fixed steps out of the journals
        object = &engine.createObject("runner");
        runner = &object->addComponent<Runner>(journal);
    }
    // Plain pointers to things the engine destroys. They dangle once a test has destroyed the
    // object, so take a handle beforehand if it is to be checked later.
    SceneObject* object;
    Runner* runner;
};

TEST_F(Routines, FirstStepRunsInsideStartAndEachWaitResumesNextFrame) {
    // With two steps, t0 is written by the start, t1 in frame 1 and t-done in frame 2, after which
    // the handle no longer counts as running.
    const RoutineHandle h = runner->startRoutine(runner->ticker("t", 2));
    EXPECT_EQ(journal.take(), "t0");
    EXPECT_TRUE(runner->isRunning(h));
    engine.runFrame(0.1f);
    EXPECT_EQ(journal.take(), "t1");
    engine.runFrame(0.1f);
    EXPECT_EQ(journal.take(), "t-done");
    EXPECT_FALSE(runner->isRunning(h));
    EXPECT_EQ(runner->routineCount(), 0u);
}

TEST_F(Routines, WaitBegunDuringAFrameResumesInTheNextOneNotThisOne) {
    auto& r = object->addComponent<Recorder>(journal, "r");
    r.recordUpdates = false;
    // The routine starts in the middle of the frame, before waiting routines are resumed. If its
    // wait were picked up in that same pass, t-done would already show in the first journal.
    r.actions["start"] = [&] { runner->startRoutine(runner->ticker("t", 1)); };
    engine.runFrame(0.1f);
    EXPECT_EQ(journal.take(), "r:create r:enable r:start t0");
    engine.runFrame(0.1f);
    EXPECT_EQ(journal.take(), "t-done");
}

TEST_F(Routines, OneFrameInOrder) {
    auto& r = object->addComponent<Recorder>(journal, "r");
    // Replaces the fixture's 10 s, so that the 0.1 s frame below holds exactly one fixed step.
    Time::setFixedDeltaTime(0.1f);
    runner->registerOperation("later", [&] { journal.add("delayed"); });
    engine.setInputStep([&] { journal.add("input"); });
    engine.setRenderStep([&] { journal.add("render"); });
    engine.runFrame(0.0f);  // start everything
    r.actions["update"] = [&] {
        // Frame 1 was the run of 0 s above, so the actions take place in the frame whose journal
        // is compared.
        if (engine.clock().frameCount != 2) return;
        // The journal is a parameter and not a capture: the closure is a temporary that dies after
        // this statement, while parameters are copied into the coroutine and last through its
        // waits.
        runner->startRoutine([](Journal& j) -> Routine {
            co_await endOfFrame();
            j.add("end-of-frame");
        }(journal));
        runner->startRoutine([](Journal& j) -> Routine {
            co_await waitSeconds(0.0f);
            j.add("seconds");
        }(journal));
        // Asked for during update with no delay, it still runs in this frame, after the waiting
        // routines.
        runner->invoke("later", 0.0f);
        // This only marks the object. The remaining stages of the frame still run on it, and
        // disable and destroy come last in the journal.
        object->destroy();
    };
    // Started between frames, so its wait ends in the next runFrame, after the updates.
    runner->startRoutine([](Journal& j) -> Routine {
        co_await nextFrame();
        j.add("next-frame");
    }(journal));
    r.actions["destroy"] = [&] { journal.add("destroyed"); };
    engine.post([&] { journal.add("posted"); });
    // Throws away the entries of the first frame.
    journal.take();
    engine.runFrame(0.1f);
    EXPECT_EQ(journal.take(),
              "posted r:fixed input r:update next-frame seconds delayed render end-of-frame r:disable r:destroy "
              "destroyed");
}

TEST_F(Routines, SecondsOfScaledTime) {
    struct Case {
        float wait;
        float dt;
        float scale;
        int resumedInFrame;  // -1: not within 20 frames
    };
    // Each frame adds dt times scale. At scale 2 the sums are 0.2, 0.4 and 0.6, so 0.5 is passed
    // in frame 3; at scale 0.5 it takes ten frames of 0.05.
    const Case cases[] = {
        {0.5f, 0.1f, 1.0f, 5},  // started between frames: 0.5 s have passed in frame 5
        {0.3f, 0.1f, 1.0f, 3},  // float frame times that add up to the wait are not a frame late
        {0.0f, 0.1f, 1.0f, 1},
        {0.5f, 0.1f, 2.0f, 3},
        {0.5f, 0.1f, 0.5f, 10},
        {0.0f, 0.1f, 0.0f, -1},  // never while the time scale is 0
        {1.0f, 0.1f, 0.0f, -1},
    };
    for (const Case& c : cases) {
        Journal j;
        // A new engine for each case makes frame numbers start from 1 again, so they can be
        // compared with resumedInFrame.
        Engine e;
        auto& run = e.createObject("r").addComponent<Runner>(j);
        Time::setTimeScale(c.scale);
        run.startRoutine(run.seconds(c.wait));
        for (int f = 0; f < 20 && run.frameSeen < 0; ++f) e.runFrame(c.dt);
        EXPECT_EQ(run.frameSeen, c.resumedInFrame) << "wait " << c.wait << " scale " << c.scale;
    }
}

TEST_F(Routines, TimeScaleZeroHoldsSecondsButNotFrames) {
    Time::setTimeScale(0.0f);
    runner->startRoutine(runner->seconds(0.2f));
    runner->startRoutine(runner->ticker("t", 3));
    journal.take();
    // The ticker waits for frames and finishes in these five, while the scaled clock stands still
    // and the 0.2 s wait gets no nearer.
    for (int i = 0; i < 5; ++i) engine.runFrame(0.1f);
    EXPECT_EQ(journal.take(), "t1 t2 t-done");
    EXPECT_EQ(runner->frameSeen, -1);
    Time::setTimeScale(1.0f);
    engine.runFrame(0.1f);
    EXPECT_EQ(runner->frameSeen, -1);
    engine.runFrame(0.1f);
    // Frames at scale 0 are counted too: five of them, then frame 6 brings the wait to 0.1 s and
    // frame 7 to 0.2 s.
    EXPECT_EQ(runner->frameSeen, 7);
}

// All three come due in frame 2. The wait of a dates from its start; b and c began their last
// waits in frame 1, b first because it was resumed first. Sorting by start time or by kind of wait
// would not be enough to keep this order.
TEST_F(Routines, ResumeInTheOrderWaitsBegan) {
    runner->startRoutine([](Journal& j) -> Routine {
        co_await waitSeconds(0.15f);
        j.add("a");
    }(journal));
    runner->startRoutine([](Journal& j) -> Routine {
        co_await nextFrame();
        co_await nextFrame();
        j.add("b");
    }(journal));
    runner->startRoutine([](Journal& j) -> Routine {
        co_await waitSeconds(0.05f);
        co_await nextFrame();
        j.add("c");
    }(journal));
    engine.runFrame(0.1f);
    EXPECT_EQ(journal.take(), "");
    engine.runFrame(0.1f);
    EXPECT_EQ(journal.take(), "a b c");
}

TEST_F(Routines, StoppingDestroysLocalsAndEndsSteps) {
    int stepsA = 0, stepsB = 0, stepsC = 0;
    const RoutineHandle a = runner->startRoutine(runner->guarded(destroyed, stepsA));
    runner->startRoutine(runner->guarded(destroyed, stepsB));
    // A name is tied to a function that makes the routine, not to a routine, since a coroutine can
    // run through just once.
    runner->registerRoutine("named", [&] { return runner->guarded(destroyed, stepsC); });
    runner->startRoutine("named");
    engine.runFrame(0.1f);
    EXPECT_EQ(runner->routineCount(), 3u);

    runner->stopRoutine(a);
    EXPECT_EQ(destroyed, 1);
    runner->stopRoutine(a);  // a second stop does nothing
    runner->stopRoutine(std::string_view("named"));
    EXPECT_EQ(destroyed, 2);
    engine.runFrame(0.1f);
    // One step at the start and one in the first frame. The routine left running has a third from
    // the second frame.
    EXPECT_EQ(stepsA, 2);
    EXPECT_EQ(stepsB, 3);
    EXPECT_EQ(stepsC, 2);

    runner->stopAllRoutines();
    EXPECT_EQ(destroyed, 3);
    EXPECT_EQ(runner->routineCount(), 0u);
    engine.runFrame(0.1f);
    EXPECT_EQ(stepsB, 3);
}

TEST_F(Routines, AComponentCannotStopAnotherOnesRoutine) {
    auto& other = engine.createObject("other").addComponent<Runner>(journal);
    const RoutineHandle h = runner->startRoutine(runner->guarded(destroyed, steps));
    // A handle works only through the component that started the routine; given to another one it
    // is ignored, and isRunning says false there.
    other.stopRoutine(h);
    EXPECT_TRUE(runner->isRunning(h));
    EXPECT_FALSE(other.isRunning(h));
}

TEST_F(Routines, DeactivatingEndsRoutinesDisablingDoesNot) {
    SceneObject& child = object->createChild("child");
    auto& inner = child.addComponent<Runner>(journal);
    int outerSteps = 0, innerSteps = 0;
    runner->startRoutine(runner->guarded(destroyed, outerSteps));
    inner.startRoutine(inner.guarded(destroyed, innerSteps));

    runner->setEnabled(false);
    inner.setEnabled(false);
    engine.runFrame(0.1f);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(outerSteps, 2);
    EXPECT_EQ(innerSteps, 2);

    object->setActive(false);  // the child's component goes with it
    EXPECT_EQ(destroyed, 2);
    object->setActive(true);
    engine.runFrame(0.1f);
    // Activating the object again does not bring its routines back, so the counts stay where they
    // were.
    EXPECT_EQ(outerSteps, 2);
    EXPECT_EQ(innerSteps, 2);
}

TEST_F(Routines, StartingOnAnInactiveObjectLogsAndStartsNothing) {
    LogCapture log;
    object->setActive(false);
    const RoutineHandle h = runner->startRoutine(runner->guarded(destroyed, steps));
    EXPECT_FALSE(h);
    EXPECT_EQ(steps, 0);
    EXPECT_EQ(destroyed, 0);  // the body never ran, so its local was never made
    EXPECT_EQ(runner->routineCount(), 0u);
    EXPECT_TRUE(log.contains(LogKind::Error, "startRoutine"));
    // Starting by name has to refuse in the same way, and logs an error of its own, which makes
    // two.
    runner->registerRoutine("named", [&] { return runner->guarded(destroyed, steps); });
    EXPECT_FALSE(runner->startRoutine("named"));
    EXPECT_EQ(log.count(LogKind::Error), 2u);
}

TEST_F(Routines, UnknownNameLogsAnError) {
    LogCapture log;
    EXPECT_FALSE(runner->startRoutine("takeCameraTexture"));
    EXPECT_TRUE(log.contains(LogKind::Error, "no routine named 'takeCameraTexture'"));
}

TEST_F(Routines, ExceptionInAStepEndsThatRoutineOnly) {
    LogCapture log;
    runner->startRoutine(runner->guarded(destroyed, steps));
    runner->registerRoutine("failing", [&]() -> Routine {
        // The registered lambda has captures, so it is kept an ordinary function that calls a
        // coroutine without captures and passes destroyed as a parameter.
        return [](int& d) -> Routine {
            Guard g(d);
            co_await nextFrame();
            throw std::runtime_error("lost the camera");
        }(destroyed);
    });
    runner->startRoutine("failing");
    engine.runFrame(0.1f);
    EXPECT_EQ(destroyed, 1);
    EXPECT_TRUE(log.contains(LogKind::Exception, "routine 'failing' of Runner on 'runner': lost the camera"));
    EXPECT_EQ(runner->routineCount(), 1u);
    engine.runFrame(0.1f);
    // The other routine is untouched by the failure: one step at the start and one in each of two
    // frames.
    EXPECT_EQ(steps, 3);
}

TEST_F(Routines, ARoutineCanEndItselfOrItsObjectFromInsideAStep) {
    int after = 0;
    runner->startRoutine([](Runner& self, int& d, int& a) -> Routine {
        Guard g(d);
        co_await nextFrame();
        // The coroutine that is executing cannot be destroyed under its own feet, so the stop
        // takes effect at its next wait. The first increment is reached, the second is not.
        self.stopAllRoutines();
        ++a;  // the step goes on to its next wait
        co_await nextFrame();
        ++a;
    }(*runner, destroyed, after));
    engine.runFrame(0.1f);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(after, 1);

    // Taken now because object dangles after the destroyImmediate inside the routine.
    const ObjectHandle handle = object->handle();
    runner->startRoutine([](SceneObject& o, int& d) -> Routine {
        Guard g(d);
        co_await nextFrame();
        o.destroyImmediate();
        co_await nextFrame();
    }(*object, destroyed));
    engine.runFrame(0.1f);
    EXPECT_EQ(destroyed, 2);
    EXPECT_FALSE(handle);
    // One more frame shows that no leftover wait of the destroyed object is resumed.
    engine.runFrame(0.1f);
}

TEST_F(Routines, AwaitingAnotherRoutineRunsItInside) {
    LogCapture log;
    auto inner = [](Journal& j, int& d, bool fail) -> Routine {
        Guard g(d);
        j.add("inner");
        co_await nextFrame();
        if (fail) throw std::runtime_error("inner failed");
        j.add("inner-done");
    };
    // When the first inner routine finishes, the outer one goes on in the same step and starts the
    // second at once, hence "inner-done outer-after inner" in one frame. The second one's
    // exception comes out of co_await into the catch, so it is handled there and not logged.
    runner->startRoutine([](Journal& j, auto makeInner, int& d) -> Routine {
        j.add("outer");
        co_await makeInner(j, d, false);
        j.add("outer-after");
        try {
            co_await makeInner(j, d, true);
        } catch (const std::exception& e) {
            j.add(std::string("caught:") + e.what());
        }
        co_await nextFrame();
        j.add("outer-done");
    }(journal, inner, destroyed));
    EXPECT_EQ(journal.take(), "outer inner");
    engine.runFrame(0.1f);
    EXPECT_EQ(journal.take(), "inner-done outer-after inner");
    engine.runFrame(0.1f);
    EXPECT_EQ(journal.take(), "caught:inner failed");
    EXPECT_EQ(destroyed, 2);
    engine.runFrame(0.1f);
    EXPECT_EQ(journal.take(), "outer-done");
    EXPECT_EQ(log.count(LogKind::Exception), 0u);

    // Stopping the outer routine destroys the inner one where it stands.
    runner->startRoutine([](Journal& j, auto makeInner, int& d) -> Routine {
        co_await makeInner(j, d, false);
    }(journal, inner, destroyed));
    runner->stopAllRoutines();
    EXPECT_EQ(destroyed, 3);
}

TEST_F(Routines, DestroyingTheComponentEndsItsRoutines) {
    runner->startRoutine(runner->guarded(destroyed, steps));
    runner->destroy();
    EXPECT_EQ(destroyed, 0);
    engine.runFrame(0.1f);  // resumes once more, then goes at the end of the frame
    EXPECT_EQ(steps, 2);
    EXPECT_EQ(destroyed, 1);
}

}  // namespace
}  // namespace pagepop::engine

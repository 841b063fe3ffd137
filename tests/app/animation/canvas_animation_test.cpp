/*
 * Exercises CanvasAnimation, the controller that forwards operations to the animation components
 * beside it, and checks opacity, forced stops and queueing. Enabling a controller normally makes
 * its element transparent and schedules the return to opaque a second later; operations then
 * change the opacity themselves. An operation called with another controller waits in a routine
 * until that one has been seen playing and then idle, while an operation without one starts inside
 * the call. Elements are assembled inactive with the controller added last, because it looks up
 * its siblings when it is created. Many tests run a warm-up frame first, since the first step of
 * an operation uses the previous frame's delta time.
 */
#include <functional>
#include <string>

#include "AnimationTest.hpp"

namespace pagepop::app::test {

using namespace pagepop::engine;
namespace {

using pagepop::test::LogCapture;

// Elements with a controller; `full` carries all six animation components.
class Canvas : public AnimationTest {
protected:
    // The controller goes on after the animation components and the element is activated last, so
    // that the components exist when the controller looks for them.
    CanvasAnimation& full(const std::string& name, Vec2 at = {}) {
        SceneObject& o = element(name, at);
        o.addComponent<SlideAnimation>();
        o.addComponent<BounceAnimation>();
        o.addComponent<FadeAnimation>();
        o.addComponent<MoveAnimation>();
        o.addComponent<FlipAnimation>();
        o.addComponent<SwingAnimation>();
        auto& ca = o.addComponent<CanvasAnimation>();
        activate(o);
        return ca;
    }
    // Adds just the listed kinds, in the order given, and then the controller. `with<>` gives a
    // controller with no animation component at all, which the failure tests rely on.
    template <class... Kinds>
    CanvasAnimation& with(const std::string& name, Vec2 at = {}) {
        SceneObject& o = element(name, at);
        (o.addComponent<Kinds>(), ...);
        auto& ca = o.addComponent<CanvasAnimation>();
        activate(o);
        return ca;
    }
    // The pointer can be used without a check because adding a controller also adds a UiGroup when
    // there is none.
    static float alphaOf(const CanvasAnimation& ca) { return ca.getComponent<UiGroup>()->alpha(); }
    static Vec2 positionOf(const CanvasAnimation& ca) { return ca.getComponent<RectTransform>()->anchoredPosition(); }
};

// ---------------------------------------------------------------- opacity on enabling

TEST_F(Canvas, EnablingMakesTheElementTransparentAndOpaqueOneSecondLater) {
    struct Case {
        bool disableTransparent, keepTransparent;
        // Opacity right after activation, after 0.75 s and after 1 s. The starting value is 0.5,
        // so 0.5 means untouched, 0 means made transparent and 1 means the scheduled return has
        // run.
        float atOnce, after075, after1;
    };
    const Case cases[] = {
        {false, false, 0, 0, 1},
        {true, false, 0.5f, 0.5f, 1},
        {false, true, 0, 0, 0},
        {true, true, 0.5f, 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.disableTransparent << c.keepTransparent);
        SceneObject& o = element("panel");
        auto& ca = o.addComponent<CanvasAnimation>();
        ca.disableTransparent = c.disableTransparent;
        ca.keepTransparent = c.keepTransparent;
        // Set after the controller is added, since that is what puts the UiGroup on the element,
        // and before activation, so that the enabling step has a value to overwrite or leave.
        o.getComponent<UiGroup>()->setAlpha(0.5f);
        // Half a second passes while the element is inactive, so the expected second has to be
        // counted from enabling and not from creation.
        frames(2, 0.25f);
        activate(o);
        EXPECT_EQ(alpha(o), c.atOnce);
        // Frames of 0.25 s add up without rounding in binary: three reach 0.75 s and the fourth
        // reaches exactly 1 s, when the scheduled return is due.
        frames(3, 0.25f);
        EXPECT_EQ(alpha(o), c.after075);
        frames(1, 0.25f);
        EXPECT_EQ(alpha(o), c.after1);
        // Every enabling does it again.
        if (!c.disableTransparent) {
            ca.setEnabled(false);
            ca.setEnabled(true);
            EXPECT_EQ(alpha(o), 0.0f);
        }
        // Removes the element before the next row builds another one with the same name.
        o.destroyImmediate();
    }
}

// Covers an object that has neither UI part and one that already has both; a count of one in each
// case shows that nothing is missing and nothing is doubled.
TEST_F(Canvas, AddingAControllerAddsTheUiPartsItLacksOnce) {
    SceneObject& bare = engine.createObject("bare");
    bare.addComponent<CanvasAnimation>();
    EXPECT_EQ(bare.getComponents<RectTransform>().size(), 1u);
    EXPECT_EQ(bare.getComponents<UiGroup>().size(), 1u);
    SceneObject& ready = element("ready");
    ready.addComponent<UiGroup>();
    ready.addComponent<CanvasAnimation>();
    EXPECT_EQ(ready.getComponents<RectTransform>().size(), 1u);
    EXPECT_EQ(ready.getComponents<UiGroup>().size(), 1u);
}

// ---------------------------------------------------------------- immediate operations

struct ImmediateCase {
    // `started` looks at the component and not at the controller, because a swing or a fade does
    // not show in the controller's isPlaying; those two are recognised by their routine count.
    // `opaque` is false only for autoFade, which runs the opacity itself, and `forcedStop` is true
    // for slides, bounces and flips.
    const char* name;
    std::function<void(CanvasAnimation&)> call;
    std::function<bool(CanvasAnimation&)> started;
    bool opaque;
    bool forcedStop;
};

TEST_F(Canvas, ImmediateOperationsStartTheirAnimationMakeOpaqueAndScheduleTheForcedStop) {
    const ImmediateCase cases[] = {
        {"slideIn", [](CanvasAnimation& c) { c.slideIn(Posisi::KIRI); },
         [](CanvasAnimation& c) { return c.slideAnimation()->isPlaying(); }, true, true},
        {"slideOut", [](CanvasAnimation& c) { c.slideOut(Posisi::KANAN); },
         [](CanvasAnimation& c) { return c.slideAnimation()->isPlaying(); }, true, true},
        {"bounceIn", [](CanvasAnimation& c) { c.bounceIn(true, true); },
         [](CanvasAnimation& c) { return c.bounceAnimation()->isPlaying(); }, true, true},
        {"bounceOut", [](CanvasAnimation& c) { c.bounceOut(false, true); },
         [](CanvasAnimation& c) { return c.bounceAnimation()->isPlaying(); }, true, true},
        {"swing", [](CanvasAnimation& c) { c.swing(SwingDirection::VERTICAL); },
         [](CanvasAnimation& c) { return c.swingAnimation()->routineCount() == 1; }, true, false},
        {"moveToSet", [](CanvasAnimation& c) { c.moveToSet(); },
         [](CanvasAnimation& c) { return c.moveAnimation()->isPlaying(); }, true, false},
        {"moveToSet(distance)", [](CanvasAnimation& c) { c.moveToSet({0, 300}); },
         [](CanvasAnimation& c) { return c.moveAnimation()->isPlaying(); }, true, false},
        {"moveToDefault",
         [](CanvasAnimation& c) {
             // Displaced first, so that there is a distance to travel back and the move is still
             // playing when it is checked.
             c.getComponent<RectTransform>()->setAnchoredPosition({300, 0});
             c.moveToDefault();
         },
         [](CanvasAnimation& c) { return c.moveAnimation()->isPlaying(); }, true, false},
        {"autoFade", [](CanvasAnimation& c) { c.autoFade(); },
         [](CanvasAnimation& c) { return c.fadeAnimation()->routineCount() == 1; }, false, false},
        {"flip", [](CanvasAnimation& c) { c.flip(FlipDirection::FLIP_UP, false); },
         [](CanvasAnimation& c) { return c.flipAnimation()->isPlaying(); }, true, true},
    };
    for (const ImmediateCase& c : cases) {
        SCOPED_TRACE(c.name);
        CanvasAnimation& ca = full(c.name);
        // A setting of zero schedules no stop, so it has to be positive for the forcedStop column
        // to mean anything.
        ca.forceStopAnimationAfterSecond = 2;
        // The plain moveToSet takes its offset from here; 300 units leave the move unfinished
        // after the step made inside the call.
        ca.moveAnimation()->distance = {300, 0};
        ca.bounceAnimation()->setDefaultScale({1, 1});
        warmUp(0.05f);
        // Only 0.05 s have passed since enabling, so the element is still transparent and an
        // opacity of 1 after the call can only come from the operation.
        EXPECT_EQ(alphaOf(ca), 0.0f);
        c.call(ca);
        EXPECT_TRUE(c.started(ca));
        if (c.opaque) {
            EXPECT_EQ(alphaOf(ca), 1.0f);
        } else {
            // The fade starts from transparent and may already have made one step of 0.05 s, so a
            // small value is allowed instead of exactly 0.
            EXPECT_LT(alphaOf(ca), 0.1f);
        }
        // The forced stop is a delayed call registered under the method's name, so it can be seen
        // pending without waiting two seconds.
        EXPECT_EQ(ca.isInvoking("stopAnimation"), c.forcedStop);
        ca.object().destroyImmediate();
    }
}

// The component has to be checked before opacity or delayed calls are touched: a failed call
// leaves the element transparent, its return to opaque still pending and no stop scheduled. The
// error is a std::logic_error that names the element, the operation and the missing component.
TEST_F(Canvas, OperationsWithoutTheirComponentFailBeforeChangingAnything) {
    struct Case {
        const char* name;
        const char* kind;
        std::function<void(CanvasAnimation&)> call;
    };
    const Case cases[] = {
        {"slideIn", "SlideAnimation", [](CanvasAnimation& c) { c.slideIn(Posisi::ATAS); }},
        {"slideOut", "SlideAnimation", [](CanvasAnimation& c) { c.slideOut(Posisi::ATAS); }},
        {"bounceIn", "BounceAnimation", [](CanvasAnimation& c) { c.bounceIn(true, true); }},
        {"bounceOut", "BounceAnimation", [](CanvasAnimation& c) { c.bounceOut(true, true); }},
        {"swing", "SwingAnimation", [](CanvasAnimation& c) { c.swing(SwingDirection::HORIZONTAL); }},
        {"moveToSet", "MoveAnimation", [](CanvasAnimation& c) { c.moveToSet(); }},
        {"moveToSet", "MoveAnimation", [](CanvasAnimation& c) { c.moveToSet({1, 2}); }},
        {"moveToDefault", "MoveAnimation", [](CanvasAnimation& c) { c.moveToDefault(); }},
        {"autoFade", "FadeAnimation", [](CanvasAnimation& c) { c.autoFade(); }},
        {"flip", "FlipAnimation", [](CanvasAnimation& c) { c.flip(FlipDirection::FLIP_LEFT, false); }},
        {"getFlipPhase", "FlipAnimation", [](CanvasAnimation& c) { (void)c.getFlipPhase(); }},
    };
    // One controller serves all rows. That works because a failing call changes nothing and no
    // frame runs in between, so each row finds the same state.
    CanvasAnimation& ca = with<>("empty");
    ca.forceStopAnimationAfterSecond = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.call(ca);
            // Reached only if the call did not throw; ADD_FAILURE records the failure and lets the
            // remaining rows run.
            ADD_FAILURE() << "no error";
        } catch (const std::logic_error& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find("'empty'"), std::string::npos) << what;
            EXPECT_NE(what.find(c.name), std::string::npos) << what;
            EXPECT_NE(what.find(c.kind), std::string::npos) << what;
        }
        EXPECT_EQ(alphaOf(ca), 0.0f);
        EXPECT_TRUE(ca.isInvoking("alphaToMax"));
        EXPECT_FALSE(ca.isInvoking("stopAnimation"));
    }
}

// The animations are started on the components directly, so the controller's answer has to come
// from their state and not from a note it made when forwarding a call. This matters for queueing,
// which waits on the same isPlaying.
TEST_F(Canvas, IsPlayingCountsSlideBounceMoveAndFlipButNotSwingOrFade) {
    struct Case {
        const char* name;
        std::function<void(CanvasAnimation&)> start;
        bool counts;
    };
    const Case cases[] = {
        {"slide", [](CanvasAnimation& c) { c.slideAnimation()->slideIn(Posisi::ATAS); }, true},
        {"bounce", [](CanvasAnimation& c) { c.bounceAnimation()->bounceIn(false, true); }, true},
        {"move", [](CanvasAnimation& c) { c.moveAnimation()->moveToDistanceSet({500, 0}); }, true},
        {"flip", [](CanvasAnimation& c) { c.flipAnimation()->flip(FlipDirection::FLIP_DOWN, true); }, true},
        {"swing", [](CanvasAnimation& c) { c.swingAnimation()->startSwing(SwingDirection::ROTATION); }, false},
        {"fade", [](CanvasAnimation& c) { c.fadeAnimation()->fadeInAndOut(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CanvasAnimation& ca = full(c.name);
        ca.bounceAnimation()->setDefaultScale({1, 1});
        warmUp(0.05f);
        EXPECT_FALSE(ca.isPlaying());
        c.start(ca);
        EXPECT_EQ(ca.isPlaying(), c.counts);
        ca.object().destroyImmediate();
    }
    EXPECT_FALSE(with<>("empty").isPlaying()) << "absent components count as not playing";
}

TEST_F(Canvas, StopAnimationStopsAllButTheMove) {
    CanvasAnimation& ca = full("panel");
    warmUp(0.05f);
    ca.moveAnimation()->moveToDistanceSet({0, 500});
    ca.flipAnimation()->flip(FlipDirection::FLIP_RIGHT, true);
    ca.swingAnimation()->startSwing(SwingDirection::TO_SCREEN);
    ca.fadeAnimation()->fadeInAndOut();
    ca.bounceAnimation()->bounceOut(true, false);
    frames(2, 0.05f);
    ca.stopAnimation();
    EXPECT_TRUE(ca.moveAnimation()->isPlaying());
    EXPECT_FALSE(ca.flipAnimation()->isPlaying());
    EXPECT_FALSE(ca.bounceAnimation()->isPlaying());
    // Swing and fade are asked to stop, so the request is what is checked, whereas flip and bounce
    // report not playing right after the call.
    EXPECT_TRUE(ca.swingAnimation()->stopRequested());
    EXPECT_TRUE(ca.fadeAnimation()->stopRequested());
    const float y = positionOf(ca).y;
    frames(1, 0.05f);
    EXPECT_GT(positionOf(ca).y, y) << "the move goes on";
}

// ---------------------------------------------------------------- forced stop

TEST_F(Canvas, TheForcedStopRunsOnTimeAndStopsAnimationsStartedAfterIt) {
    // Timeline in frames of 0.25 s: bounceIn schedules the stop at 0 s, the flip starts at 1 s,
    // the slide and the move at 1.5 s, the scale is disturbed at 1.75 s and the stop runs at 2 s.
    // The stop belongs to the controller and not to the bounce that scheduled it, so it also ends
    // animations that began later.
    CanvasAnimation& ca = full("panel");
    ca.forceStopAnimationAfterSecond = 2;
    SlideAnimation& slide = *ca.slideAnimation();
    slide.speed = 0.1f;  // 10 units a second: still sliding at the stop
    warmUp(0.25f);
    ca.bounceIn(true, true);  // done long before the stop
    frames(4, 0.25f);
    EXPECT_FALSE(ca.bounceAnimation()->isPlaying());
    ca.flipAnimation()->flip(FlipDirection::FLIP_RIGHT, true);  // started on the component: no stop of its own
    frames(2, 0.25f);
    slide.slideOut(Posisi::KIRI);
    ca.moveAnimation()->moveToDistanceSet({0, 1000});
    frames(1, 0.25f);
    // The bounce is long over and has left the normal scale, so a different scale is written here
    // to make the restoring visible.
    ca.object().transform().setLocalScale({3, 3, 3});
    EXPECT_TRUE(ca.flipAnimation()->isPlaying());
    EXPECT_TRUE(slide.isPlaying());
    frames(1, 0.25f);  // two seconds after bounceIn
    EXPECT_FALSE(ca.flipAnimation()->isPlaying());
    EXPECT_LT(degreesFrom(ca.object(), {0, 0, 0}), 1e-3f);
    EXPECT_FALSE(slide.isPlaying());
    // The move is still running, yet the position is exactly (0, 0): the slide's stop puts the
    // position back after that frame's move step.
    EXPECT_VEC2_NEAR(positionOf(ca), 0, 0, 0);
    EXPECT_EQ(scale(ca.object()).x, 1.0f) << "the bounce's stop restores the normal scale";
    EXPECT_TRUE(ca.swingAnimation()->stopRequested());
    EXPECT_TRUE(ca.fadeAnimation()->stopRequested());
    EXPECT_TRUE(ca.moveAnimation()->isPlaying());
}

TEST_F(Canvas, NoForcedStopWhenTheSettingIsZero) {
    CanvasAnimation& ca = full("panel");
    warmUp(0.05f);
    ca.bounceIn(true, true);
    // Called directly as well, to show that the setting is checked inside forceStopAnimation and
    // not only by the operations that use it.
    ca.forceStopAnimation();
    EXPECT_FALSE(ca.isInvoking("stopAnimation"));
}

// ---------------------------------------------------------------- queued operations

struct QueuedCase {
    // `staysTransparent` marks the operations that bring an element in, fade it or flip it: these
    // keep it hidden until their turn. The others act on an element that should already be
    // visible, so they make it opaque when they are requested.
    const char* name;
    std::function<void(CanvasAnimation&, CanvasAnimation*)> request;
    bool staysTransparent;
};

TEST_F(Canvas, QueuedOperationsTakeTheirOpacityStepAtOnceAndWaitForAnIdleElement) {
    const QueuedCase cases[] = {
        {"slideIn", [](CanvasAnimation& c, CanvasAnimation* o) { c.slideIn(Posisi::ATAS, o); }, true},
        {"bounceIn", [](CanvasAnimation& c, CanvasAnimation* o) { c.bounceIn(true, true, o); }, true},
        {"autoFade", [](CanvasAnimation& c, CanvasAnimation* o) { c.autoFade(o); }, true},
        {"flip", [](CanvasAnimation& c, CanvasAnimation* o) { c.flip(FlipDirection::FLIP_LEFT, false, o); }, true},
        {"slideOut", [](CanvasAnimation& c, CanvasAnimation* o) { c.slideOut(Posisi::ATAS, o); }, false},
        {"bounceOut", [](CanvasAnimation& c, CanvasAnimation* o) { c.bounceOut(true, true, o); }, false},
        {"swing", [](CanvasAnimation& c, CanvasAnimation* o) { c.swing(SwingDirection::VERTICAL, o); }, false},
        {"moveToSet", [](CanvasAnimation& c, CanvasAnimation* o) { c.moveToSet(o); }, false},
        {"moveToSet(distance)", [](CanvasAnimation& c, CanvasAnimation* o) { c.moveToSet({5, 5}, o); }, false},
        {"moveToDefault", [](CanvasAnimation& c, CanvasAnimation* o) { c.moveToDefault(o); }, false},
    };
    for (const QueuedCase& c : cases) {
        SCOPED_TRACE(c.name);
        CanvasAnimation& self = full("self");
        CanvasAnimation& idle = full("idle");
        warmUp(0.25f);
        // `idle` never plays in this test. An idle element does not count as finished, because the
        // wait first needs to see it start, so the request stays queued to the end.
        c.request(self, &idle);
        EXPECT_TRUE(self.isQueueing());
        EXPECT_EQ(self.routineCount(), 1u);
        EXPECT_EQ(alphaOf(self), c.staysTransparent ? 0.0f : 1.0f);
        // Operations that stay transparent have to cancel the pending return to opaque, or it
        // would show the element before its turn; the others leave it pending, where it does no
        // harm.
        EXPECT_EQ(self.isInvoking("alphaToMax"), !c.staysTransparent);
        frames(8, 0.25f);  // two seconds: the enabling's return to opacity would have come
        EXPECT_EQ(alphaOf(self), c.staysTransparent ? 0.0f : 1.0f);
        EXPECT_FALSE(self.isPlaying());
        // Checked apart from isPlaying, because a swing or fade started too early would not show
        // there.
        EXPECT_EQ(self.swingAnimation()->routineCount() + self.fadeAnimation()->routineCount(), 0u);
        EXPECT_TRUE(self.isQueueing());
        self.object().destroyImmediate();
        idle.object().destroyImmediate();
    }
}

// A 400 x 300 screen; the other element (100 x 100) slides out upward 25 units a frame.
TEST_F(Canvas, SlideInQueuedBehindASlideOutStartsInTheFrameTheOtherIsFoundDone) {
    // Overrides the fixture's screen for this test only; the next test constructs a new fixture,
    // which sets its own size again.
    Screen::setSize(400, 300);
    CanvasAnimation& self = with<SlideAnimation>("self");
    self.getComponent<RectTransform>()->setSizeDelta({50, 50});
    CanvasAnimation& other = with<SlideAnimation>("other");
    other.getComponent<RectTransform>()->setSizeDelta({100, 100});
    self.slideAnimation()->speed = 1;
    other.slideAnimation()->speed = 1;
    warmUp(0.25f);
    // The target is the screen height plus the element height, 300 + 100 = 400. The step inside
    // the call covers 25 and 15 frames cover 375 more, which makes 400.
    other.slideOut(Posisi::ATAS);  // to (0, 400): first step now, lands in frame 15
    self.slideIn(Posisi::KIRI, &other);
    EXPECT_EQ(alphaOf(self), 0.0f);
    frames(15, 0.25f);
    // The slide has landed, but its end is noticed one frame later, so it still counts as playing
    // and the queued slide keeps waiting.
    EXPECT_TRUE(other.isPlaying());
    EXPECT_VEC2_NEAR(positionOf(self), 0, 0, 0);
    EXPECT_EQ(alphaOf(self), 0.0f) << "kept transparent for its turn, past the second";
    EXPECT_TRUE(self.isQueueing());
    frames(1, 0.25f);
    EXPECT_FALSE(other.isPlaying());
    EXPECT_FALSE(other.object().activeSelf());
    // The slide in starts one screen width plus one element width to the left, at -(400 + 50) =
    // -450, and takes its first step of 25 in the same frame.
    EXPECT_VEC2_NEAR(positionOf(self), -425, 0, 1e-4);
    EXPECT_EQ(alphaOf(self), 1.0f);
    EXPECT_TRUE(self.isPlaying());
    EXPECT_FALSE(self.isQueueing());
}

TEST_F(Canvas, AQueuedOperationAfterAnIdleElementWaitsForItToStartAndFinish) {
    CanvasAnimation& self = with<MoveAnimation>("self");
    self.moveAnimation()->distance = {100, 0};
    CanvasAnimation& other = with<BounceAnimation, SwingAnimation, FadeAnimation, MoveAnimation>("other");
    warmUp(0.05f);
    // `other` is idle at this point, so the request first waits for it to start playing and only
    // then for it to finish.
    self.moveToSet(&other);
    other.swing(SwingDirection::HORIZONTAL);
    other.autoFade();
    // A full second of swinging and fading goes by; if either counted as playing, the wait would
    // take it for the awaited start.
    frames(20, 0.05f);
    EXPECT_VEC2_NEAR(positionOf(self), 0, 0, 0);  // swinging and fading do not count as playing
    other.bounceIn(false, true);
    const int bounceFrames = framesUntil([&] { return !other.isPlaying(); }, 0.05f, 100);
    EXPECT_GT(bounceFrames, 1);
    EXPECT_VEC2_NEAR(positionOf(self), 0, 0, 0);
    EXPECT_TRUE(self.isQueueing());
    // The bounce began waiting after the queued operation, so it is seen done a frame later.
    frames(1, 0.05f);
    EXPECT_TRUE(self.isPlaying());
    // The move makes its first step in the frame in which the wait ends, so the position has
    // already changed.
    EXPECT_GT(positionOf(self).x, 0.0f);
    EXPECT_FALSE(self.isQueueing());
}

// A zero offset cannot be told apart from no offset, so both fall back to the configured distance
// of (100, 0). The comparison is strict: 9.9e-6 squared is about 9.80e-11 and lies below the
// limit, while 1e-5 squared equals the limit and is used as a real offset.
TEST_F(Canvas, QueuedMovesTreatAZeroOffsetAsTheConfiguredOne) {
    struct Case {
        const char* name;
        std::function<void(CanvasAnimation&, CanvasAnimation*)> request;
        Vec2 end;
    };
    // Zero means a squared length below 1e-5 squared (9.99999944e-11 as a 32-bit float).
    const Case cases[] = {
        {"no offset", [](CanvasAnimation& c, CanvasAnimation* o) { c.moveToSet(o); }, {100, 0}},
        {"(0, 0)", [](CanvasAnimation& c, CanvasAnimation* o) { c.moveToSet({0, 0}, o); }, {100, 0}},
        {"just under", [](CanvasAnimation& c, CanvasAnimation* o) { c.moveToSet({0, 9.9e-6f}, o); }, {100, 0}},
        {"1e-5 is not zero", [](CanvasAnimation& c, CanvasAnimation* o) { c.moveToSet({1e-5f, 0}, o); }, {1e-5f, 0}},
        {"a real offset", [](CanvasAnimation& c, CanvasAnimation* o) { c.moveToSet({50, -20}, o); }, {50, -20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CanvasAnimation& self = with<MoveAnimation>("self");
        self.moveAnimation()->distance = {100, 0};
        self.moveAnimation()->speed = 100;
        CanvasAnimation& other = with<MoveAnimation>("other");
        warmUp(0.05f);
        c.request(self, &other);
        other.moveToSet({40, 0});
        // Both conditions are needed: before its turn the element is queueing but not playing, and
        // once started it is playing but no longer queueing.
        framesUntil([&] { return !self.isQueueing() && !self.isPlaying(); }, 0.05f, 100);
        EXPECT_EQ(positionOf(self).x, c.end.x);
        EXPECT_EQ(positionOf(self).y, c.end.y);
        self.object().destroyImmediate();
        other.object().destroyImmediate();
    }
}

// The flag is cleared by the routine when the operation starts. Ending the routine early, by a
// stop or by deactivation, therefore leaves isQueueing true although nothing waits any more, so
// the flag alone does not prove that an operation is pending.
TEST_F(Canvas, DroppedQueuedOperationsLeaveQueueingSet) {
    struct Case {
        const char* name;
        std::function<void(CanvasAnimation&)> drop;
    };
    const Case cases[] = {
        {"stopAnimation", [](CanvasAnimation& c) { c.stopAnimation(); }},
        {"deactivation",
         [](CanvasAnimation& c) {
             c.object().setActive(false);
             c.object().setActive(true);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CanvasAnimation& self = with<MoveAnimation>("self");
        self.moveAnimation()->distance = {100, 0};
        CanvasAnimation& other = with<MoveAnimation>("other");
        warmUp(0.05f);
        self.moveToSet(&other);
        frames(2, 0.05f);
        c.drop(self);
        EXPECT_EQ(self.routineCount(), 0u);
        EXPECT_TRUE(self.isQueueing());
        // `other` now plays and finishes, which is what the dropped request was waiting for;
        // `self` staying at (0, 0) shows that the wait is really gone.
        other.moveToSet({40, 0});
        frames(20, 0.05f);
        EXPECT_FALSE(other.isPlaying());
        EXPECT_VEC2_NEAR(positionOf(self), 0, 0, 0);
        EXPECT_TRUE(self.isQueueing());
        self.object().destroyImmediate();
        other.object().destroyImmediate();
    }
}

// Unlike the immediate operations, queued ones run in a routine, so their errors end up in the log
// instead of being thrown to the caller. They also arrive after the opacity step and leave the
// queueing flag set.
TEST_F(Canvas, QueuedOperationsWithoutAnElementToFollowOrWithoutTheirComponentFail) {
    LogCapture log;
    CanvasAnimation& self = with<BounceAnimation>("self");
    CanvasAnimation& other = with<MoveAnimation>("other");
    warmUp(0.05f);

    // With no element to follow the routine fails in its first step, inside the call, so the log
    // can be checked without running a frame.
    self.bounceIn(true, true, nullptr);
    EXPECT_TRUE(log.contains(LogKind::Exception, "no element to play after"));
    EXPECT_EQ(alphaOf(self), 0.0f) << "the opacity step came first";
    EXPECT_FALSE(self.isInvoking("alphaToMax"));
    EXPECT_FALSE(self.bounceAnimation()->isPlaying());
    EXPECT_TRUE(self.isQueueing());

    log.clear();
    // The missing component is noticed only when the operation's turn comes: the request itself
    // succeeds and makes the element opaque, and the error appears after `other` has finished its
    // move.
    self.slideOut(Posisi::ATAS, &other);  // no slide on this element
    EXPECT_EQ(alphaOf(self), 1.0f);
    other.moveToSet({40, 0});
    frames(10, 0.05f);
    EXPECT_EQ(log.count(LogKind::Exception, "slideOut needs a SlideAnimation"), 1u);
    EXPECT_TRUE(self.isQueueing());
    EXPECT_EQ(self.routineCount(), 0u);

    log.clear();
    self.bounceOut(true, false, &other);
    frames(2, 0.05f);
    // The wait looks at the followed element again in each frame, so its destruction gives the
    // same error as a null one. `other` must not be used after this line.
    other.object().destroyImmediate();  // the element to follow goes while it is awaited
    frames(1, 0.05f);
    EXPECT_TRUE(log.contains(LogKind::Exception, "no element to play after"));
    EXPECT_FALSE(self.bounceAnimation()->isPlaying());
}

// The queueing flag is a single value and not a count. The fade clears it when it starts although
// the move is still waiting, so the number of routines is what tells how many requests remain.
TEST_F(Canvas, SeveralQueuedOperationsWaitSideBySideAndTheFirstToStartClearsQueueing) {
    CanvasAnimation& self = with<MoveAnimation, FadeAnimation>("self");
    self.moveAnimation()->distance = {100, 0};
    CanvasAnimation& first = with<MoveAnimation>("first");
    CanvasAnimation& second = with<MoveAnimation>("second");
    warmUp(0.05f);
    self.autoFade(&first);
    self.moveToSet(&second);
    EXPECT_EQ(self.routineCount(), 2u);
    first.moveToSet({20, 0});
    framesUntil([&] { return self.fadeAnimation()->routineCount() == 1; }, 0.05f, 100);
    EXPECT_FALSE(self.isQueueing());
    EXPECT_EQ(self.routineCount(), 1u) << "the move still waits";
    EXPECT_VEC2_NEAR(positionOf(self), 0, 0, 0);
    second.moveToSet({20, 0});
    framesUntil([&] { return self.moveAnimation()->isPlaying(); }, 0.05f, 100);
    EXPECT_EQ(self.routineCount(), 0u);
}

// ---------------------------------------------------------------- set-up commands

TEST_F(Canvas, RemoveLeavesNeitherTheAnimationComponentsNorTheController) {
    CanvasAnimation& ca = full("panel");
    SceneObject& o = ca.object();
    // `ca` refers to a destroyed component once remove has run, so the object reference is taken
    // beforehand and the handle is used to observe the destruction.
    const Handle<CanvasAnimation> handle(ca);
    ca.remove();
    EXPECT_FALSE(handle);
    EXPECT_EQ(o.getComponent<SlideAnimation>(), nullptr);
    EXPECT_EQ(o.getComponent<BounceAnimation>(), nullptr);
    EXPECT_EQ(o.getComponent<SwingAnimation>(), nullptr);
    EXPECT_EQ(o.getComponent<MoveAnimation>(), nullptr);
    EXPECT_EQ(o.getComponent<FadeAnimation>(), nullptr);
    EXPECT_EQ(o.getComponent<FlipAnimation>(), nullptr);
    EXPECT_EQ(o.getComponent<CanvasAnimation>(), nullptr);
    EXPECT_NE(o.getComponent<RectTransform>(), nullptr);
}

// `present` asks the object itself, because the controller's own references are not refreshed when
// a component is added. `command` is a member function pointer, so one loop can run each toggle
// twice: the first call adds the component and the second removes it.
TEST_F(Canvas, AddOrRemoveTogglesTheComponentAndLeavesTheReferencesAsFound) {
    struct Case {
        const char* name;
        void (CanvasAnimation::*command)();
        std::function<bool(const SceneObject&)> present;
    };
    const Case cases[] = {
        {"slide", &CanvasAnimation::addOrRemoveSlideAnimation, [](const SceneObject& o) { return o.getComponent<SlideAnimation>() != nullptr; }},
        {"bounce", &CanvasAnimation::addOrRemoveBounceAnimation, [](const SceneObject& o) { return o.getComponent<BounceAnimation>() != nullptr; }},
        {"swing", &CanvasAnimation::addOrRemoveSwingAnimation, [](const SceneObject& o) { return o.getComponent<SwingAnimation>() != nullptr; }},
        {"move", &CanvasAnimation::addOrRemoveMoveAnimation, [](const SceneObject& o) { return o.getComponent<MoveAnimation>() != nullptr; }},
        {"fade", &CanvasAnimation::addOrRemoveFadeAnimation, [](const SceneObject& o) { return o.getComponent<FadeAnimation>() != nullptr; }},
        {"flip", &CanvasAnimation::addOrRemoveFlipAnimaion, [](const SceneObject& o) { return o.getComponent<FlipAnimation>() != nullptr; }},
    };
    CanvasAnimation& ca = with<>("panel");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        (ca.*c.command)();
        EXPECT_TRUE(c.present(ca.object()));
        (ca.*c.command)();
        EXPECT_FALSE(c.present(ca.object()));
    }
    // The component is on the object now, but the controller looked up its siblings before that,
    // so it still reports none and slideIn fails as if the component were absent.
    ca.addOrRemoveSlideAnimation();
    EXPECT_EQ(ca.slideAnimation(), nullptr) << "not found on creation, so not known";
    EXPECT_THROW(ca.slideIn(Posisi::ATAS), std::logic_error);

    CanvasAnimation& found = with<BounceAnimation>("found");
    ASSERT_NE(found.bounceAnimation(), nullptr);
    // The opposite direction: this reference was found on creation, and it reads as null after the
    // component is destroyed, so bounceIn throws instead of reaching a dead component.
    found.addOrRemoveBounceAnimation();
    EXPECT_EQ(found.bounceAnimation(), nullptr) << "a destroyed component reads as absent";
    EXPECT_THROW(found.bounceIn(true, true), std::logic_error);
}

}  // namespace
}  // namespace pagepop::app::test

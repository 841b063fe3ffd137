/*
 * Checks where SlideAnimation moves an element and when it counts as playing. A table of sides,
 * screen sizes and scales covers the geometry: SlideTable builds an element from its row, starts a
 * slide and runs frames until it ends. The Slide tests then cover timing, stopping, restarting,
 * deactivation and refusal. A slide takes its first step inside the call with the time of the last
 * frame, so the warm-up before it decides how far the element has moved when the call returns.
 */
#include <algorithm>
#include <vector>

#include "AnimationTest.hpp"
#include "engine/ui/UiScale.hpp"

namespace pagepop::app::test {

using namespace pagepop::engine;
namespace {

struct SlideCase {
    const char* name;
    Posisi posisi;
    int sw, sh;
    Vec2 rest;
    Vec2 scale;
    // Rest plus the whole screen and the scaled element size toward the named side. In the row
    // "left", 30 - 1080 - 200 = -1250, and y stays at rest.
    Vec2 in;      // where slideIn places the element
    // Straight sides end where slideIn starts. Corners go only half the screen plus the element
    // size: in "top_right", 30 + 540 + 200 = 770 and -40 + 960 + 100 = 1020.
    Vec2 out;     // where slideOut leaves it
    // Rest moved by 25 away from the named side, on each axis the side uses: "bottom" gives -40 +
    // 25 = -15.
    Vec2 bounce;  // overshoot / wind-up with bounciness 25
};

// GoogleTest finds this through the namespace of SlideCase and prints the row's name in messages
// instead of the raw bytes of the struct.
void PrintTo(const SlideCase& c, std::ostream* os) { *os << c.name; }

// Element of size delta (200, 100).
const SlideCase kSlideCases[] = {
    {"top_1080x1920", Posisi::ATAS, 1080, 1920, {0, 0}, {1, 1}, {0, 2020}, {0, 2020}, {0, -25}},
    {"top_right_1080x1920", Posisi::ATAS_KANAN, 1080, 1920, {0, 0}, {1, 1}, {1280, 2020}, {740, 1060}, {-25, -25}},
    {"bottom", Posisi::BAWAH, 1080, 1920, {30, -40}, {1, 1}, {30, -2060}, {30, -2060}, {30, -15}},
    {"left", Posisi::KIRI, 1080, 1920, {30, -40}, {1, 1}, {-1250, -40}, {-1250, -40}, {55, -40}},
    {"right", Posisi::KANAN, 1080, 1920, {30, -40}, {1, 1}, {1310, -40}, {1310, -40}, {5, -40}},
    {"top_right", Posisi::ATAS_KANAN, 1080, 1920, {30, -40}, {1, 1}, {1310, 1980}, {770, 1020}, {5, -65}},
    {"top_left", Posisi::ATAS_KIRI, 1080, 1920, {30, -40}, {1, 1}, {-1250, 1980}, {-710, 1020}, {55, -65}},
    {"bottom_right", Posisi::BAWAH_KANAN, 1080, 1920, {30, -40}, {1, 1}, {1310, -2060}, {770, -1100}, {5, -15}},
    {"bottom_left", Posisi::BAWAH_KIRI, 1080, 1920, {30, -40}, {1, 1}, {-1250, -2060}, {-710, -1100}, {55, -15}},
    // Odd sizes: the diagonal slide-outs halve them as whole numbers.
    {"odd_top_right", Posisi::ATAS_KANAN, 1081, 1921, {0, 0}, {1, 1}, {1281, 2021}, {740, 1060}, {-25, -25}},
    {"odd_bottom_left", Posisi::BAWAH_KIRI, 1081, 1921, {0, 0}, {1, 1}, {-1281, -2021}, {-740, -1060}, {25, 25}},
    // The size counts at the element's scale at the moment of the call.
    {"scaled_top", Posisi::ATAS, 1080, 1920, {0, 0}, {2, 0.5f}, {0, 1970}, {0, 1970}, {0, -25}},
    {"scaled_left", Posisi::KIRI, 1080, 1920, {0, 0}, {2, 0.5f}, {-1480, 0}, {-1480, 0}, {25, 0}},
    {"zero_scale_right", Posisi::KANAN, 1080, 1920, {0, 0}, {0, 0}, {1080, 0}, {1080, 0}, {-25, 0}},
    {"unnamed_value", static_cast<Posisi>(8), 1080, 1920, {30, -40}, {1, 1}, {30, -40}, {30, -40}, {30, -40}},
};

class SlideTable : public AnimationTest, public ::testing::WithParamInterface<SlideCase> {
protected:
    // Has to be called before obj is used. Screen size, scale and settings are in place before the
    // element is activated, so the slide sees the row's values from the start.
    SlideAnimation& make(float bounciness) {
        const SlideCase& c = GetParam();
        Screen::setSize(c.sw, c.sh);
        obj = &element("panel", c.rest, {200, 100});
        obj->transform().setLocalScale({c.scale.x, c.scale.y, 1});
        auto& slide = obj->addComponent<SlideAnimation>();
        slide.speed = 1000;  // 100000 units per second: each phase lands in one or two frames
        slide.bounciness = bounciness;
        slide.setDefaultPosition(c.rest);
        activate(*obj);
        return slide;
    }
    // Positions after the call and after each frame until the slide ends.
    template <class Start>
    std::vector<Vec2> trace(SlideAnimation& slide, Start start) {
        std::vector<Vec2> seen;
        start();
        // Taken before any frame, because the step inside the call can already land on a point the
        // test looks for, such as the overshoot.
        seen.push_back(position(*obj));
        // The limit of 20 keeps a slide that does not end from hanging the test.
        for (int i = 0; i < 20 && slide.isPlaying(); ++i) {
            engine.runFrame(0.1f);
            seen.push_back(position(*obj));
        }
        return seen;
    }
    static bool visits(const std::vector<Vec2>& seen, Vec2 p) {
        // Exact comparison is meant: a step that would pass its target lands on the target's own
        // values.
        return std::any_of(seen.begin(), seen.end(), [&](Vec2 v) { return v.x == p.x && v.y == p.y; });
    }
    SceneObject* obj = nullptr;
};

TEST_P(SlideTable, SlideInStartsBeyondTheSideAndEndsAtRest) {
    const SlideCase& c = GetParam();
    SlideAnimation& slide = make(0);
    warmUp(0.0f);  // the first step inside the call then moves nothing
    slide.slideIn(c.posisi);
    EXPECT_EQ(position(*obj).x, c.in.x);
    EXPECT_EQ(position(*obj).y, c.in.y);
    // True for the row "unnamed_value", whose side matches no direction, so that start and rest
    // are the same point.
    const bool atRest = c.in.x == c.rest.x && c.in.y == c.rest.y;
    EXPECT_EQ(slide.isPlaying(), !atRest) << "a slide from the resting place finishes in its first step";
    framesUntil([&] { return !slide.isPlaying(); }, 0.1f, 20);
    EXPECT_FALSE(slide.isPlaying());
    EXPECT_EQ(position(*obj).x, c.rest.x);
    EXPECT_EQ(position(*obj).y, c.rest.y);
    EXPECT_TRUE(obj->activeSelf());
}

TEST_P(SlideTable, SlideOutEndsBeyondTheSideAndDeactivates) {
    const SlideCase& c = GetParam();
    SlideAnimation& slide = make(0);
    warmUp(0.1f);
    slide.slideOut(c.posisi);
    framesUntil([&] { return !slide.isPlaying(); }, 0.1f, 20);
    EXPECT_FALSE(slide.isPlaying());
    EXPECT_EQ(position(*obj).x, c.out.x);
    EXPECT_EQ(position(*obj).y, c.out.y);
    // Holds for "unnamed_value" too: a slide-out that goes nowhere still deactivates the element.
    EXPECT_FALSE(obj->activeSelf());
}

TEST_P(SlideTable, BouncinessOvershootsOnTheWayInAndWindsUpOnTheWayOut) {
    const SlideCase& c = GetParam();
    SlideAnimation& slide = make(25);
    warmUp(0.1f);
    const auto in = trace(slide, [&] { slide.slideIn(c.posisi); });
    EXPECT_TRUE(visits(in, c.bounce)) << "slide-in passes through the overshoot";
    EXPECT_EQ(in.back().x, c.rest.x);
    EXPECT_EQ(in.back().y, c.rest.y);
    // Starts from the rest position that the slide-in has just reached, so the order of the two
    // traces matters.
    const auto out = trace(slide, [&] { slide.slideOut(c.posisi); });
    EXPECT_TRUE(visits(out, c.bounce)) << "slide-out winds up first";
    EXPECT_EQ(out.back().x, c.out.x);
    EXPECT_EQ(out.back().y, c.out.y);
}

// The row names become part of the test names, so they have to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Posisi, SlideTable, ::testing::ValuesIn(kSlideCases),
                         [](const auto& row) { return std::string(row.param.name); });

class Slide : public AnimationTest {
protected:
    // Sets no screen size; the expected starts in these tests, such as 2020 = 1920 + 100, are
    // those of a 1080 x 1920 screen.
    Slide() {
        obj = &element("panel", {0, 0}, {200, 100});
        slide = &obj->addComponent<SlideAnimation>();
        activate(*obj);
    }
    SceneObject* obj;
    SlideAnimation* slide;
};

// At speed 5 the element moves 500 units per second: 62.5 per frame of 0.125 s.
TEST_F(Slide, TopSlideInFrameByFrame) {
    struct Step {
        int frame;
        float y;
        bool playing;
    };
    struct Run {
        float bounciness;
        std::vector<Step> steps;
    };
    // 2020 - 16 * 62.5 = 1020, and after 32 frames 20 is left. Frame 33 would pass the target and
    // is cut to it; playing ends one frame later, in the frame that sees the arrival.
    const Run runs[] = {
        {0, {{0, 2020, true}, {1, 1957.5f, true}, {16, 1020, true}, {32, 20, true}, {33, 0, true}, {34, 0, false}}},
        // The overshoot lands on -25 in the step that reaches it; the way back is one step.
        {25, {{0, 2020, true}, {32, 20, true}, {33, -25, true}, {34, 0, true}, {35, 0, false}}},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.bounciness);
        slide->bounciness = run.bounciness;
        // A zero frame time makes the step inside the call move nothing, so frame 0 shows the
        // exact start.
        warmUp(0.0f);
        slide->slideIn(Posisi::ATAS);
        int at = 0;
        for (const Step& s : run.steps) {
            // The rows hold frame numbers counted from the start, so this runs just the
            // difference: from 1 to 16 it is 15 frames.
            frames(s.frame - at, 0.125f);
            at = s.frame;
            EXPECT_NEAR(position(*obj).y, s.y, 1e-3) << "frame " << s.frame;
            EXPECT_EQ(position(*obj).x, 0.0f);
            EXPECT_EQ(slide->isPlaying(), s.playing) << "frame " << s.frame;
        }
    }
}

// A scaled UI (UiScale) lays out in UI units, so the slides measure the screen in them: on a
// 640 x 480 screen with a 1280 x 720 layout the canvas is 1280 x 960 units.
TEST_F(Slide, AScaledUiSlidesByTheScreenInUiUnits) {
    Screen::setSize(640, 480);
    UiScale::setReference({1280, 720});
    slide->slideIn(Posisi::ATAS);
    const Vec2 start = position(*obj);
    const Rect shown = RectTransform::of(*obj).screenRect();
    // The reference is shared by all tests, so it is cleared before the checks, and the positions
    // that depend on it are read first.
    UiScale::setReference({});
    EXPECT_EQ(start, (Vec2{0, 960 + 100}));
    EXPECT_GE(shown.y, 480.0f) << "the slide starts wholly above the screen";
}

TEST_F(Slide, StopPutsTheElementAtRestAndEndsTheSlide) {
    warmUp(0.125f);
    slide->slideIn(Posisi::KIRI);
    frames(3, 0.125f);
    slide->stopAnimation();
    EXPECT_FALSE(slide->isPlaying());
    EXPECT_VEC2_NEAR(position(*obj), 0, 0, 0);
    frames(3, 0.125f);
    EXPECT_VEC2_NEAR(position(*obj), 0, 0, 0);
    // A slide's stop works at once: the routine is gone and the later frames move nothing.
    EXPECT_EQ(slide->routineCount(), 0u);
}

TEST_F(Slide, ANewSlideInRestartsFromItsStartAndASlideOutFromWhereTheElementIs) {
    warmUp(0.125f);
    slide->slideIn(Posisi::KIRI);  // starts at -1280, first step to -1217.5
    frames(4, 0.125f);
    // Four frames and the step inside the call make five steps: -1280 + 312.5 = -967.5.
    EXPECT_NEAR(position(*obj).x, -1280 + 5 * 62.5f, 1e-3);
    slide->slideIn(Posisi::KIRI);
    EXPECT_NEAR(position(*obj).x, -1280 + 62.5f, 1e-3);
    frames(2, 0.125f);
    const float before = position(*obj).x;
    slide->slideOut(Posisi::KANAN);  // toward 1280, from where it stands
    // The slide-out also takes a step in its call, from the current place and not from rest:
    // -1092.5 becomes -1030.
    EXPECT_NEAR(position(*obj).x, before + 62.5f, 1e-3);
    EXPECT_TRUE(slide->isPlaying());
    // Starting a slide replaces the one under way, so two routines do not pull at the same
    // element.
    EXPECT_EQ(slide->routineCount(), 1u);
}

TEST_F(Slide, DeactivationMidSlideEndsItWhereItIsAndClearsPlaying) {
    warmUp(0.125f);
    slide->slideIn(Posisi::BAWAH);
    frames(3, 0.125f);
    const Vec2 stopped = position(*obj);
    obj->setActive(false);
    EXPECT_FALSE(slide->isPlaying());
    obj->setActive(true);
    frames(3, 0.125f);
    EXPECT_FALSE(slide->isPlaying());
    // Neither deactivation nor the return puts the element at rest, and the slide does not resume.
    EXPECT_EQ(position(*obj).y, stopped.y);
}

TEST_F(Slide, SlideOutOnAnInactiveOrDisabledElementOnlySetsPlaying) {
    struct Case {
        const char* name;
        void (*off)(SceneObject&, SlideAnimation&);
        void (*on)(SceneObject&, SlideAnimation&);
    };
    const Case cases[] = {
        {"object inactive", [](SceneObject& o, SlideAnimation&) { o.setActive(false); },
         [](SceneObject& o, SlideAnimation&) { o.setActive(true); }},
        {"component disabled", [](SceneObject&, SlideAnimation& s) { s.setEnabled(false); },
         [](SceneObject&, SlideAnimation& s) { s.setEnabled(true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A place away from rest, so that any movement or reset would show.
        setPosition(*obj, {7, 8});
        c.off(*obj, *slide);
        warmUp(0.125f);
        slide->slideOut(Posisi::ATAS);
        EXPECT_TRUE(slide->isPlaying());
        frames(3, 0.125f);
        EXPECT_VEC2_NEAR(position(*obj), 7, 8, 0);
        EXPECT_TRUE(slide->isPlaying()) << "stays set until the component is enabled again";
        // Enabling clears the flag without running the slide-out, so the object stays active. It
        // also undoes the first case before the second one starts.
        c.on(*obj, *slide);
        EXPECT_FALSE(slide->isPlaying());
        EXPECT_TRUE(obj->activeSelf());
    }
}

TEST_F(Slide, AnElementWithoutARectTransformIsRefused) {
    // Made directly by the engine and not by the fixture's element helper, so it has no
    // RectTransform.
    SceneObject& bare = engine.createObject("bare");
    auto& s = bare.addComponent<SlideAnimation>();
    EXPECT_THROW(s.slideIn(Posisi::ATAS), std::logic_error);
    EXPECT_FALSE(s.isPlaying()) << "refused before anything changed";
}

}  // namespace
}  // namespace pagepop::app::test

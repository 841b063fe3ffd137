/*
 * Checks how anchors, pivot, anchored position and size delta become a pixel rectangle, for root
 * elements, nested ones and elements that are scaled or turned. Each test sets layout properties
 * on an 800 x 600 screen and reads the result back through screenRect or a related getter. y grows
 * upwards, so a rectangle's x and y are its bottom-left corner. No test runs a frame, so the
 * getters must give current values straight after a setter.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "support/UiTestKit.hpp"
#include "engine/ui/RectTransform.hpp"

using namespace pagepop::engine;

namespace {

// A failure is reported at these lines and not at the caller's, so the text in what is the only
// clue to which case went wrong.
void expectRect(const Rect& actual, const Rect& expected, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, 1e-3) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-3) << what;
    EXPECT_NEAR(actual.width, expected.width, 1e-3) << what;
    EXPECT_NEAR(actual.height, expected.height, 1e-3) << what;
}

struct Layout {
    const char* name;
    Vec2 anchorMin, anchorMax, pivot, position, sizeDelta;
    Rect expected;  // on an 800 x 600 screen
};

}  // namespace

TEST(RectTransform, RootElementsPlacedByAnchorsPivotAndSize) {
    // Size is the anchor span plus sizeDelta, and the pivot sits at its share of the anchor span
    // plus the position. "stretched with margins" spans 800 x 600, less 20 and 40 gives 780 x 560,
    // and from the centre (400, 300) the corner is 400 - 390 = 10 and 300 - 280 = 20. "top bar"
    // has its top pivot at 600 - 10 = 590, so it starts at 590 - 30 = 560.
    const Layout cases[] = {
        {"centred fixed size", {.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {0, 0}, {100, 50}, {350, 275, 100, 50}},
        {"bottom-left corner", {0, 0}, {0, 0}, {0, 0}, {10, 20}, {100, 50}, {10, 20, 100, 50}},
        {"stretched with margins", {0, 0}, {1, 1}, {.5f, .5f}, {0, 0}, {-20, -40}, {10, 20, 780, 560}},
        {"stretched, offset", {0, 0}, {1, 1}, {.5f, .5f}, {5, -5}, {0, 0}, {5, -5, 800, 600}},
        {"top bar", {0, 1}, {1, 1}, {.5f, 1}, {0, -10}, {0, 30}, {0, 560, 800, 30}},
        {"top-right badge", {1, 1}, {1, 1}, {1, 1}, {-5, -5}, {40, 40}, {755, 555, 40, 40}},
        {"pivot off centre", {.5f, .5f}, {.5f, .5f}, {.25f, .75f}, {0, 0}, {100, 40}, {375, 270, 100, 40}},
        {"right half", {.5f, 0}, {1, 1}, {0, 0}, {0, 0}, {0, 0}, {400, 0, 400, 600}},
    };
    // One kit serves all cases: the objects are roots, so each is laid out against the screen and
    // earlier ones have no influence.
    pagepop::test::UiTestKit kit;
    for (const Layout& c : cases) {
        SceneObject& o = kit.engine.createObject(c.name);
        RectTransform& rt = o.addComponent<RectTransform>();
        rt.setAnchors(c.anchorMin, c.anchorMax);
        rt.setPivot(c.pivot);
        rt.setAnchoredPosition(c.position);
        rt.setSizeDelta(c.sizeDelta);
        expectRect(rt.screenRect(), c.expected, c.name);
        EXPECT_NEAR(rt.size().x, c.expected.width, 1e-3) << c.name;
    }
}

TEST(RectTransform, NestedElementsLayOutInTheirParent) {
    pagepop::test::UiTestKit kit;
    SceneObject& panel = kit.element("panel", 100, 100, 200, 100);
    SceneObject& fill = kit.engine.createObject("fill");
    // The object starts as a root, so this also checks that the layout is measured against the new
    // parent and no longer against the screen.
    fill.setParent(&panel, false);
    RectTransform& f = RectTransform::of(fill);
    f.setAnchors({0, 0}, {1, 1});
    // The panel is 200 x 100 with its centre at (200, 150). Ten less each way gives 190 x 90, and
    // the pivot, left at the centre, shares the loss as 5 px on each side.
    f.setSizeDelta({-10, -10});
    expectRect(f.screenRect(), {105, 105, 190, 90}, "stretched child");

    SceneObject& badge = panel.createChild("badge");
    RectTransform& b = RectTransform::of(badge);
    b.setAnchors({1, 1}, {1, 1});
    b.setPivot({1, 1});
    b.setSizeDelta({20, 20});
    // The panel's top-right corner is (300, 200); with the pivot in the badge's own top-right
    // corner, its origin is 20 px back on both axes.
    expectRect(b.screenRect(), {280, 180, 20, 20}, "corner child");

    // A grandchild under an object without a layout of its own uses the nearest ancestor's.
    SceneObject& plain = panel.createChild("plain");
    SceneObject& deep = plain.createChild("deep");
    RectTransform& d = RectTransform::of(deep);
    d.setAnchors({0, 0}, {1, 1});
    d.setSizeDelta({0, 0});
    expectRect(d.screenRect(), {100, 100, 200, 100}, "through a plain object");
    EXPECT_EQ(d.parentRect(), &RectTransform::of(panel));

    // The child follows when the parent moves or resizes.
    RectTransform::of(panel).setSizeDelta({300, 100});
    // The panel's left edge stays at 100 and its right edge moves from 300 to 400, so the badge
    // starts at 400 - 20 = 380 although nothing was set on it.
    expectRect(b.screenRect(), {380, 180, 20, 20}, "after the parent grew");
}

TEST(RectTransform, StretchedElementsFollowTheScreenSize) {
    pagepop::test::UiTestKit kit;
    RectTransform& rt = RectTransform::of(kit.engine.createObject("full"));
    rt.setAnchors({0, 0}, {1, 1});
    rt.setSizeDelta({0, 0});
    expectRect(rt.screenRect(), {0, 0, 800, 600}, "800 x 600");
    // Only the screen changes between the two reads, so a rectangle remembered from the first one
    // would fail here.
    Screen::setSize(1280, 720);
    expectRect(rt.screenRect(), {0, 0, 1280, 720}, "1280 x 720");
}

TEST(RectTransform, ScaleAndRotationTurnAboutThePivotAndReachChildren) {
    pagepop::test::UiTestKit kit;
    SceneObject& o = kit.engine.createObject("card");
    RectTransform& rt = RectTransform::of(o);
    // No anchors or pivot are set, so this relies on both starting out centred: the card covers x
    // 300..500 and y 250..350.
    rt.setSizeDelta({200, 100});  // centred at (400, 300)
    SceneObject& child = o.createChild("inner");
    RectTransform& c = RectTransform::of(child);
    c.setAnchors({0, 0}, {1, 1});
    c.setSizeDelta({0, 0});

    o.transform().setLocalScale({2, 2, 1});
    // Half the card is 100 x 50; doubled about the pivot (400, 300) it reaches 200 and 100 px out,
    // giving x 200..600 and y 200..400.
    expectRect(rt.screenRect(), {200, 200, 400, 200}, "scaled twice");
    expectRect(c.screenRect(), {200, 200, 400, 200}, "child of the scaled element");
    EXPECT_NEAR(rt.size().x, 200, 1e-3) << "size stays unscaled";

    // The scale goes back to one first, so that the numbers below come from the rotation alone.
    o.transform().setLocalScale({1, 1, 1});
    o.transform().setLocalEulerAngles({0, 0, 90});
    // The sides swap about the same centre: x 350..450, y 200..400. At other angles this rectangle
    // would be larger than the card, so the hit tests below ask about the shape itself.
    expectRect(rt.screenRect(), {350, 200, 100, 200}, "quarter turn");
    EXPECT_TRUE(rt.containsScreenPoint({360, 380}));  // inside the turned card only
    EXPECT_FALSE(rt.containsScreenPoint({480, 300}));  // inside the unturned one only

    // Turned edge-on about y, the card has no area left to hit.
    o.transform().setLocalEulerAngles({0, 90, 0});
    EXPECT_FALSE(rt.screenToLocal({400, 300}).has_value());
    EXPECT_FALSE(rt.containsScreenPoint({400, 300}));
}

TEST(RectTransform, CornersComeCounterClockwiseFromBottomLeft) {
    pagepop::test::UiTestKit kit;
    RectTransform& rt = pagepop::test::UiTestKit::place(kit.engine.createObject("e"), 10, 20, 30, 40);
    const auto c = rt.screenCorners();
    // Other code relies on this order: corner 1 minus corner 0 gives the width, corner 3 minus
    // corner 0 the height.
    const Vec2 expected[4] = {{10, 20}, {40, 20}, {40, 60}, {10, 60}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(c[i].x, expected[i].x, 1e-4) << i;
        EXPECT_NEAR(c[i].y, expected[i].y, 1e-4) << i;
    }
}

TEST(RectTransform, LocalPositionIsThePivotsOffsetFromTheParentPivot) {
    pagepop::test::UiTestKit kit;
    SceneObject& parent = kit.engine.createObject("parent");
    RectTransform& p = RectTransform::of(parent);
    p.setSizeDelta({400, 200});
    SceneObject& child = parent.createChild("child");
    RectTransform& c = RectTransform::of(child);
    c.setAnchors({0, 0}, {0, 0});  // anchored at the parent's bottom-left, 200 x 100 from its centre

    c.setLocalPosition({0, 0, 0});
    // The anchor lies at (-200, -100) from the parent's pivot, so a local position of zero needs
    // an anchored position of (200, 100) to make up for it.
    EXPECT_EQ(c.anchoredPosition(), Vec2(200, 100));
    expectRect(c.screenRect(), {350, 250, 100, 100}, "centred on the parent");
    c.setAnchoredPosition({10, 10});
    // The same sum the other way: 10 - 200 = -190 and 10 - 100 = -90.
    EXPECT_NEAR(c.localPosition().x, -190, 1e-4);
    EXPECT_NEAR(c.localPosition().y, -90, 1e-4);

    // Stretched to the parent with a centred pivot, local position and anchored position agree.
    c.setAnchors({0, 0}, {1, 1});
    c.setLocalPosition({0, 0, 0});
    EXPECT_EQ(c.anchoredPosition(), Vec2(0, 0));
}

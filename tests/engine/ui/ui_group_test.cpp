/*
 * Checks that group opacity is kept within 0 and 1 and that opacity, input and raycast switches
 * add up from an object through its ancestors. Results are read right after each change, without
 * running a frame.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "support/UiTestKit.hpp"
#include "engine/ui/UiGroup.hpp"

using namespace pagepop::engine;

TEST(UiGroup, AlphaIsClampedToZeroOne) {
    const struct {
        float in;
        float out;
    } cases[] = {{0.25f, 0.25f}, {-0.5f, 0.0f}, {1.5f, 1.0f}, {0.0f, 0.0f}, {1.0f, 1.0f},
                 {std::numeric_limits<float>::quiet_NaN(), 0.0f}, {std::numeric_limits<float>::infinity(), 1.0f}};
    pagepop::test::UiTestKit kit;
    // NaN must become 0. It compares false with both limits, so a plain clamp would let it through
    // and spoil every product further down.
    UiGroup& g = kit.engine.createObject("g").addComponent<UiGroup>();
    for (const auto& c : cases) {
        g.setAlpha(c.in);
        EXPECT_EQ(g.alpha(), c.out) << c.in;
    }
}

TEST(UiGroup, AlphasAndSwitchesCombineDownTheHierarchy) {
    pagepop::test::UiTestKit kit;
    SceneObject& top = kit.engine.createObject("top");
    SceneObject& middle = top.createChild("middle");
    SceneObject& bottom = middle.createChild("bottom");
    UiGroup& a = top.addComponent<UiGroup>();
    UiGroup& b = middle.addComponent<UiGroup>();
    UiGroup& c = bottom.addComponent<UiGroup>();
    a.setAlpha(0.5f);
    b.setAlpha(0.5f);
    c.setAlpha(0.8f);
    // 0.5 x 0.5 x 0.8 = 0.2: each enabled group multiplies in its own alpha.
    EXPECT_FLOAT_EQ(c.effectiveAlpha(), 0.2f);
    EXPECT_FLOAT_EQ(b.effectiveAlpha(), 0.25f);
    EXPECT_FLOAT_EQ(a.effectiveAlpha(), 0.5f);
    EXPECT_FLOAT_EQ(UiGroup::alphaAt(bottom.createChild("plain")), 0.2f);

    b.setEnabled(false);  // a disabled group has no say
    // Without the middle group 0.5 x 0.8 = 0.4 remains.
    EXPECT_FLOAT_EQ(c.effectiveAlpha(), 0.4f);
    b.setEnabled(true);

    EXPECT_TRUE(UiGroup::interactableAt(bottom));
    a.setInteractable(false);
    EXPECT_FALSE(UiGroup::interactableAt(bottom));
    EXPECT_TRUE(UiGroup::raycastsAt(bottom));
    b.setBlocksRaycasts(false);
    // The switch acts downwards only: the object below is affected, the one above is not.
    EXPECT_FALSE(UiGroup::raycastsAt(bottom));
    EXPECT_TRUE(UiGroup::raycastsAt(top));
}

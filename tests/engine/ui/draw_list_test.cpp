/*
 * Checks which quads the UI draw list contains, in what order, and with which corners, texture
 * coordinates and colours. Scenes are built with the test kit and collected directly, without
 * running a frame, so changes to objects must show in the very next list. Order is read back
 * through the red channel, and visibility through the number of quads. Group alphas and sprite
 * rectangles are compared with values worked out by hand.
 */
#include <memory>

#include <gtest/gtest.h>

#include "support/UiTestKit.hpp"
#include "engine/ui/UiDrawList.hpp"
#include "engine/ui/UiGroup.hpp"
#include "engine/ui/UiImage.hpp"

using namespace pagepop::engine;

namespace {

// Each image gets a distinct red value so the list order can be read back.
UiImage& tagged(pagepop::test::UiTestKit& kit, const char* name, float red, SceneObject* parent = nullptr) {
    // All images share one place and size, so the order cannot come from their position. They are
    // opaque, as a transparent one would be left out of the list.
    UiImage& img = kit.image(name, 0, 0, 10, 10, parent);
    img.setColor({red, 0, 0, 1});
    return img;
}

std::vector<float> reds(Engine& e) {
    std::vector<float> out;
    for (const UiQuad& q : collectUiDrawList(e)) out.push_back(q.color.r);
    return out;
}

}  // namespace

TEST(UiDrawList, HierarchyOrderParentsFirstAndKeptSceneLast) {
    pagepop::test::UiTestKit kit;
    UiImage& kept = tagged(kit, "kept overlay", 0.9f);
    // It was created first but must come last, so creation order alone cannot pass this test.
    kept.object().keepAcrossLoads();
    UiImage& a = tagged(kit, "a", 0.1f);
    tagged(kit, "a1", 0.2f, &a.object());
    tagged(kit, "a2", 0.3f, &a.object());
    // child(0) is a1. This image is added after a2 but belongs inside a1, so a walk that finishes
    // each subtree before the next sibling places 0.25 between 0.2 and 0.3.
    tagged(kit, "a1x", 0.25f, &a.object().child(0));
    tagged(kit, "b", 0.4f);
    const std::vector<float> expected{0.1f, 0.2f, 0.25f, 0.3f, 0.4f, 0.9f};
    // The floats compare exactly because no group or tint changes these colours on the way.
    EXPECT_EQ(reds(kit.engine), expected);
}

TEST(UiDrawList, QuadsCoverTheElementOnScreen) {
    pagepop::test::UiTestKit kit;
    UiImage& img = kit.image("img", 10, 20, 30, 40);
    // The turn makes the order of the corners matter: a quad built from the unrotated rectangle
    // would not match.
    img.object().transform().setLocalEulerAngles({0, 0, 90});
    const auto quads = collectUiDrawList(kit.engine);
    ASSERT_EQ(quads.size(), 1u);
    const auto corners = RectTransform::of(img.object()).screenCorners();
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(quads[0].corners[i].x, corners[static_cast<std::size_t>(i)].x, 1e-3);
        EXPECT_NEAR(quads[0].corners[i].y, corners[static_cast<std::size_t>(i)].y, 1e-3);
    }
    EXPECT_EQ(quads[0].texture, nullptr);  // no sprite: the plain colour
}

TEST(UiDrawList, SpriteGivesTextureAndUvsOfItsRectangle) {
    pagepop::test::UiTestKit kit;
    auto tex = std::make_shared<Texture>(64, 64, TextureFormat::RGBA32);
    UiImage& img = kit.image("img", 0, 0, 100, 100);
    // The rectangle starts at (16, 32) and is 32 by 16 in a 64 by 64 texture. Its corners are
    // therefore 16/64 = 0.25 and 32/64 = 0.5, and on the opposite side 48/64 = 0.75 for both.
    img.setSprite(Sprite::create(tex, {16, 32, 32, 16}));
    auto quads = collectUiDrawList(kit.engine);
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_EQ(quads[0].texture, tex.get());
    EXPECT_EQ(quads[0].uv[0], Vec2(0.25f, 0.5f));
    EXPECT_EQ(quads[0].uv[2], Vec2(0.75f, 0.75f));

    // Keeping the sprite's 2:1 aspect in a square: a centred 100 x 50 band.
    img.setPreserveAspect(true);
    quads = collectUiDrawList(kit.engine);
    // At full width 100 a 2:1 sprite is 50 high, which leaves (100 - 50) / 2 = 25 free below and
    // above.
    EXPECT_EQ(quads[0].corners[0], Vec2(0, 25));
    EXPECT_EQ(quads[0].corners[2], Vec2(100, 75));

    img.setSprite(Sprite{});  // a sprite without a texture draws the colour
    EXPECT_EQ(collectUiDrawList(kit.engine)[0].texture, nullptr);
}

TEST(UiDrawList, GroupAlphasMultiplyIntoTheColour) {
    pagepop::test::UiTestKit kit;
    SceneObject& outer = kit.element("outer", 0, 0, 100, 100);
    SceneObject& inner = kit.element("inner", 0, 0, 100, 100, &outer);
    outer.addComponent<UiGroup>().setAlpha(0.5f);
    inner.addComponent<UiGroup>().setAlpha(0.5f);
    // The image sits on the same object as the inner group, so a group has to affect its own
    // object and not just its children.
    UiImage& img = inner.addComponent<UiImage>();
    img.setColor({1, 1, 1, 0.8f});
    const auto quads = collectUiDrawList(kit.engine);
    ASSERT_EQ(quads.size(), 1u);
    // 0.5 * 0.5 * 0.8 = 0.2. Only alpha is multiplied; red stays at 1.
    EXPECT_FLOAT_EQ(quads[0].color.a, 0.2f);
    EXPECT_FLOAT_EQ(quads[0].color.r, 1.0f);
}

TEST(UiDrawList, SkipsWhatCannotShow) {
    pagepop::test::UiTestKit kit;
    SceneObject& panel = kit.element("panel", 0, 0, 100, 100);
    UiGroup& group = panel.addComponent<UiGroup>();
    UiImage& back = panel.addComponent<UiImage>();
    UiImage& child = kit.image("child", 0, 0, 10, 10, &panel);
    // Both images are visible to begin with. The counts below mean nothing without this, so the
    // test stops if it fails.
    ASSERT_EQ(collectUiDrawList(kit.engine).size(), 2u);

    const struct {
        const char* what;
        // The rows share one scene, so undo must reverse everything that change did. In the last
        // row that means both the alpha and the enabled flag of the group.
        std::function<void()> change, undo;
        std::size_t expected;
    } cases[] = {
        {"group alpha 0 hides the subtree", [&] { group.setAlpha(0); }, [&] { group.setAlpha(1); }, 0},
        {"inactive child", [&] { child.object().setActive(false); }, [&] { child.object().setActive(true); }, 1},
        {"inactive parent", [&] { panel.setActive(false); }, [&] { panel.setActive(true); }, 0},
        {"disabled image", [&] { back.setEnabled(false); }, [&] { back.setEnabled(true); }, 1},
        {"transparent colour", [&] { back.setColor({1, 1, 1, 0}); }, [&] { back.setColor(Color::white()); }, 1},
        {"disabled group has no say", [&] { group.setAlpha(0), group.setEnabled(false); },
         [&] { group.setAlpha(1), group.setEnabled(true); }, 2},
    };
    for (const auto& c : cases) {
        c.change();
        EXPECT_EQ(collectUiDrawList(kit.engine).size(), c.expected) << c.what;
        c.undo();
        // Counting again after the undo ties a leftover change to the row that caused it, not to
        // the one after.
        EXPECT_EQ(collectUiDrawList(kit.engine).size(), 2u) << c.what << " (undone)";
    }
}

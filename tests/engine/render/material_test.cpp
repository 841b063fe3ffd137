/*
 * Checks how mesh renderers share and copy materials, and how renderer bounds are worked out. A
 * renderer starts out pointing at a shared material, and its material() accessor puts a copy of
 * its own in place before handing out a writable reference. Tests therefore look through
 * sharedMaterial() first, write through material(), then compare pointers, colours or rendered
 * pixels. Setting a material again returns the renderer to sharing.
 */
#include <gtest/gtest.h>

#include "engine/render/MeshRenderer.hpp"
#include "support/HeadlessRender.hpp"

namespace {

using namespace pagepop::engine;
using pagepop::test::HeadlessRender;

constexpr Color32 kRed{255, 0, 0};
constexpr Color32 kGreen{0, 255, 0};
constexpr Color32 kGrey{128, 128, 128};

// Two marker planes made from one marker material turn red and green independently; the
// marker material itself stays as it was.
TEST(Material, WritingThroughOneRendererLeavesTheOthersSharingItAlone) {
    HeadlessRender r(64, 32);
    r.addCamera();
    auto grey = pagepop::test::solidTexture(kGrey);
    auto marker = std::make_shared<Material>(grey, Color::white(), "marker");
    auto& left = *pagepop::test::addQuad(r.engine, {-0.5f, 0, 2}, marker, 0.4f).getComponent<MeshRenderer>();
    auto& right = *pagepop::test::addQuad(r.engine, {0.5f, 0, 2}, marker, 0.4f).getComponent<MeshRenderer>();
    // Reading the shared material copies nothing.
    EXPECT_EQ(left.sharedMaterial(), marker);
    EXPECT_EQ(right.sharedMaterial(), marker);
    EXPECT_FALSE(left.ownsMaterial());

    // Both quads must show grey before any write, so that the later red and green can only come
    // from the writes.
    Texture frame = r.frame();
    // The camera and the quads stay put, so these two screen points serve for all later frames
    // too.
    const Vec3 l = Camera::main()->worldToScreenPoint({-0.5f, 0, 2});
    const Vec3 rt = Camera::main()->worldToScreenPoint({0.5f, 0, 2});
    EXPECT_EQ(frame.getPixel(int(l.x), int(l.y)), kGrey);
    EXPECT_EQ(frame.getPixel(int(rt.x), int(rt.y)), kGrey);

    // The first call to material() gives this renderer its own copy, so the new texture never
    // reaches marker.
    left.material().setMainTexture(pagepop::test::solidTexture(kRed));
    right.material().setMainTexture(pagepop::test::solidTexture(kGreen));
    frame = r.frame();
    EXPECT_EQ(frame.getPixel(int(l.x), int(l.y)), kRed);
    EXPECT_EQ(frame.getPixel(int(rt.x), int(rt.y)), kGreen);
    EXPECT_EQ(marker->mainTexture(), grey);
    EXPECT_NE(left.sharedMaterial(), marker);
    EXPECT_NE(left.sharedMaterial(), right.sharedMaterial());
    // The copy keeps the name of the material it was made from.
    EXPECT_EQ(left.sharedMaterial()->name(), "marker");

    // Later writes go to the renderer's own copy without copying again.
    Material* own = &left.material();
    own->setMainTexture(pagepop::test::solidTexture(kGreen));
    EXPECT_EQ(&left.material(), own);
    EXPECT_EQ(r.frame().getPixel(int(l.x), int(l.y)), kGreen);
}

TEST(Material, SettingAMaterialAgainSharesItUntilTheNextWrite) {
    auto a = std::make_shared<Material>(nullptr, Color::red());
    auto b = std::make_shared<Material>(nullptr, Color::green());
    Engine engine;
    auto& renderer = engine.createObject("R").addComponent<MeshRenderer>(a);
    // Makes a private copy of a and blackens it; a stays red.
    renderer.material().setColor(Color::black());
    EXPECT_EQ(a->color(), Color::red());
    // Replaces the private black copy, and ownership ends with it, so the next write has to copy b
    // afresh.
    renderer.setMaterial(b);
    EXPECT_EQ(renderer.sharedMaterial(), b);
    EXPECT_FALSE(renderer.ownsMaterial());
    renderer.material().setColor(Color::clear());
    EXPECT_EQ(b->color(), Color::green());
    EXPECT_EQ(renderer.sharedMaterial()->color(), Color::clear());
}

TEST(Material, WritingThroughARendererWithoutMaterialMakesAWhiteOne) {
    Engine engine;
    auto& renderer = engine.createObject("R").addComponent<MeshRenderer>();
    EXPECT_EQ(renderer.sharedMaterial(), nullptr);
    Material& m = renderer.material();
    EXPECT_EQ(m.color(), Color::white());
    EXPECT_EQ(m.mainTexture(), nullptr);
    // The material made on demand is stored in the renderer, so writes to m reach what it draws
    // with.
    EXPECT_EQ(renderer.sharedMaterial().get(), &m);
}

TEST(Material, RendererBoundsFollowTheTransform) {
    Engine engine;
    SceneObject& o = engine.createObject("Page");
    o.transform().setPosition({1, 2, 3});
    // A quarter turn about x carries the quad's height from y to z. The 1 x 3 quad scaled by 2 is
    // 2 wide and 6 high, so its box becomes 2 x 0 x 6 around the unchanged centre.
    o.transform().setEulerAngles({90, 0, 0});  // the x-y quad lies in x-z
    o.transform().setLocalScale({2, 2, 2});
    o.addComponent<MeshFilter>(pagepop::test::quadMesh(1, 3));
    const Bounds b = o.addComponent<MeshRenderer>().bounds();
    EXPECT_NEAR(b.center.x, 1, 1e-5f);
    EXPECT_NEAR(b.center.y, 2, 1e-5f);
    EXPECT_NEAR(b.center.z, 3, 1e-5f);
    EXPECT_NEAR(b.size.x, 2, 1e-5f);
    EXPECT_NEAR(b.size.y, 0, 1e-5f);
    EXPECT_NEAR(b.size.z, 6, 1e-5f);
}

}  // namespace

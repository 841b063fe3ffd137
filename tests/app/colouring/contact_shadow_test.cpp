/*
 * Checks the size, place and texture of the shadow that ContactShadow hangs under a node, and its
 * effect in a rendered picture. The first test compares the shadow with a box worked out by hand
 * from two child meshes; the second looks straight down on a node and reads single pixels.
 */
#include <gtest/gtest.h>

#include <memory>

#include "app/colouring/ContactShadow.hpp"
#include "app/colouring/DontColorThis.hpp"
#include "engine/core/Engine.hpp"
#include "engine/core/SceneObject.hpp"
#include "engine/render/MeshFilter.hpp"
#include "engine/render/MeshRenderer.hpp"
#include "support/HeadlessRender.hpp"

namespace pagepop::test {
namespace {

using namespace pagepop::engine;

using app::ContactShadow;

// A box mesh from `lo` to `hi`.
std::shared_ptr<Mesh> box(Vec3 lo, Vec3 hi) {
    auto m = std::make_shared<Mesh>();
    // The bits of i choose the corner: 5 is binary 101 and gives hi.x, lo.y, hi.z.
    for (int i = 0; i < 8; ++i) m->positions.push_back({i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z});
    // Only the face at lo.z has triangles, which is enough as the bounds are what counts. Seen
    // from above, that face is edge-on and does not cover the shadow.
    m->triangles = {0, 1, 3, 0, 3, 2};
    m->recalculateBounds();
    return m;
}

TEST(ContactShadow, LiesAtTheFootOfTheNodesMeshesSpreadOverTheirFootprint) {
    Engine engine;
    SceneObject& node = engine.createObject("Tree");
    node.transform().setLocalPosition({5, 1, 0});
    node.transform().setLocalScale({3, 3, 3});  // the node's own transform is left out
    SceneObject& trunk = node.createChild("Trunk");
    trunk.addComponent<MeshFilter>(box({-0.01f, 0, -0.01f}, {0.01f, 0.3f, 0.01f}));
    SceneObject& crown = node.createChild("Crown");
    crown.transform().setLocalPosition({0.02f, 0.3f, 0});
    crown.addComponent<MeshFilter>(box({-0.1f, -0.1f, -0.05f}, {0.1f, 0.1f, 0.05f}));

    // The crown is moved by its own position: x from -0.1 + 0.02 = -0.08 to 0.12, y from 0.2 to
    // 0.4. The trunk reaches down to 0, so together they span 0 to 0.4 in height.
    const Bounds b = ContactShadow::localBounds(node);
    EXPECT_NEAR(b.min().x, -0.08f, 1e-6f);
    EXPECT_NEAR(b.max().x, 0.12f, 1e-6f);
    EXPECT_NEAR(b.min().y, 0.0f, 1e-6f);
    EXPECT_NEAR(b.max().y, 0.4f, 1e-6f);

    // The arguments are the opacity and the spread. A spread of 1.5 turns the 0.2 by 0.1 footprint
    // into 0.3 by 0.15, and an opacity of 0.5 gives a middle alpha of about 128.
    auto& shadow = node.addComponent<ContactShadow>(0.5f, 1.5f);
    SceneObject* s = shadow.shadow();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->parent(), &node) << "hidden and scaled with its node";
    // The middle of the footprint, (-0.08 + 0.12) / 2, and not the node's origin.
    EXPECT_NEAR(s->transform().localPosition().x, 0.02f, 1e-6f);
    EXPECT_NEAR(s->transform().localPosition().y, shadow.lift, 1e-6f);
    const Bounds q = s->getComponent<MeshFilter>()->bounds();
    EXPECT_NEAR(q.size.x, 0.2f * 1.5f, 1e-6f);
    EXPECT_NEAR(q.size.z, 0.1f * 1.5f, 1e-6f);
    EXPECT_EQ(q.size.y, 0.0f);
    EXPECT_NE(s->getComponent<app::DontColorThis>(), nullptr) << "the colouring leaves it alone";

    const auto& tex = s->getComponent<MeshRenderer>()->sharedMaterial()->mainTexture();
    ASSERT_TRUE(tex);
    EXPECT_EQ(tex->format(), TextureFormat::RGBA32) << "see-through";
    const int mid = tex->width() / 2;
    EXPECT_NEAR(tex->getPixel(mid, mid).a, 128, 2) << "the opacity in the middle";
    EXPECT_EQ(tex->getPixel(0, 0).a, 0) << "nothing at the rim";
    EXPECT_EQ(tex->getPixel(mid, mid).r, 0);

    EXPECT_NEAR(ContactShadow::localBounds(node).size.y, 0.4f, 1e-6f) << "a shadow does not count in its node's box";
}

// The shadow darkens the picture under it, and not beyond.
TEST(ContactShadow, DarkensThePictureAroundTheFoot) {
    HeadlessRender r(64, 64);
    Camera& camera = r.addCamera({0, 1, 0}, {90, 0, 0});  // looking down
    camera.setClearColor({1, 1, 1, 1});
    SceneObject& node = r.engine.createObject("Box");
    node.createChild("Body").addComponent<MeshFilter>(box({-0.05f, 0, -0.05f}, {0.05f, 0.02f, 0.05f}));
    // Spread 3 makes the shadow 0.3 wide around a body of 0.1. Black at opacity 0.6 over white
    // leaves about 102 of 255 by plain blending, well under the limit of 200 below.
    node.addComponent<ContactShadow>(0.6f, 3.0f);
    r.engine.runFrame(1.0f / 30);
    const Texture f = r.renderer.readFrame();
    EXPECT_LT(f.getPixel(32, 32).r, 200) << "darker in the middle";
    EXPECT_EQ(f.getPixel(1, 1).r, 255) << "the corner is untouched";
}

}  // namespace
}  // namespace pagepop::test

/*
 * Checks ray hits on box and mesh colliders, first on the colliders themselves and then through
 * picking. A pick turns a screen point into a ray of the main camera, tries the colliders in the
 * engine and returns the object of the nearest hit. Distances, points and normals are expected in
 * world units, whatever the scale or turn of the object. The picking tests share a fixture that
 * sets the process-wide screen size and makes the camera first.
 */
#include <cmath>
#include <optional>

#include <gtest/gtest.h>

#include "engine/core/Engine.hpp"
#include "engine/core/SceneObject.hpp"
#include "engine/render/BoxCollider.hpp"
#include "engine/render/Camera.hpp"
#include "engine/render/MeshCollider.hpp"
#include "engine/render/MeshFilter.hpp"
#include "engine/render/Picking.hpp"
#include "engine/render/Screen.hpp"
#include "support/HeadlessRender.hpp"

namespace {

using namespace pagepop::engine;

void expectNear(Vec3 actual, Vec3 expected, float tolerance = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

struct RayCase {
    const char* name;
    Vec3 position, euler, scale;  // of the collider's object
    Ray ray;
    float maxDistance;
    std::optional<float> distance;  // none: no hit
    // Unused for a miss. In the box test a zero normal means that its direction is not checked, as
    // for a ray that meets an edge, where the normals of both faces would do.
    Vec3 point, normal;
};

// A unit box (or a 2 x 2 plane in local x-z for the mesh) under the cases' transforms.
TEST(Collider, BoxHitsInWorldSpace) {
    const float inf = std::numeric_limits<float>::infinity();
    // A unit box at z = 5 has its front face at 4.5, so a reach of 4 falls short. Scaled by 4 it
    // spans z 3 to 7 and x -2 to 2, so the ray at x = 1.5 hits at 3. A ray that starts inside
    // reports no hit, and neither does a box with a scale of 0 on one axis, whose transform has no
    // inverse.
    const RayCase cases[] = {
        {"front face", {0, 0, 5}, {}, {1, 1, 1}, {{0, 0, 0}, {0, 0, 1}}, inf, 4.5f, {0, 0, 4.5f}, {0, 0, -1}},
        {"from above", {0, 0, 0}, {}, {1, 1, 1}, {{0.2f, 3, 0.1f}, {0, -1, 0}}, inf, 2.5f, {0.2f, 0.5f, 0.1f}, {0, 1, 0}},
        {"beside", {0, 0, 5}, {}, {1, 1, 1}, {{0.6f, 0, 0}, {0, 0, 1}}, inf, std::nullopt, {}, {}},
        {"pointing away", {0, 0, 5}, {}, {1, 1, 1}, {{0, 0, 0}, {0, 0, -1}}, inf, std::nullopt, {}, {}},
        {"beyond reach", {0, 0, 5}, {}, {1, 1, 1}, {{0, 0, 0}, {0, 0, 1}}, 4.0f, std::nullopt, {}, {}},
        {"from inside", {0, 0, 0}, {}, {1, 1, 1}, {{0, 0, 0}, {0, 0, 1}}, inf, std::nullopt, {}, {}},
        {"scaled", {0, 0, 5}, {}, {4, 4, 4}, {{1.5f, 0, 0}, {0, 0, 1}}, inf, 3.0f, {1.5f, 0, 3}, {0, 0, -1}},
        // Turned 45 degrees about y, the box's edge points at the ray: sqrt(0.5) nearer.
        {"turned", {0, 0, 5}, {0, 45, 0}, {1, 1, 1}, {{0, 0, 0}, {0, 0, 1}}, inf, 5.0f - std::sqrt(0.5f),
         {0, 0, 5.0f - std::sqrt(0.5f)}, {}},
        {"collapsed", {0, 0, 5}, {}, {0, 1, 1}, {{0, 0, 0}, {0, 0, 1}}, inf, std::nullopt, {}, {}},
    };
    for (const RayCase& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        SceneObject& o = engine.createObject("Box");
        o.transform().setPosition(c.position);
        o.transform().setEulerAngles(c.euler);
        o.transform().setLocalScale(c.scale);
        const auto& box = o.addComponent<BoxCollider>();
        const auto hit = box.raycast(c.ray, c.maxDistance);
        // Has to stop the test on a mismatch, because the lines below read both optionals.
        ASSERT_EQ(hit.has_value(), c.distance.has_value());
        if (!hit) continue;
        EXPECT_NEAR(hit->distance, *c.distance, 1e-4f);
        expectNear(hit->point, c.point);
        if (c.normal.sqrLength() > 0) expectNear(hit->normal, c.normal);
        // Also catches a normal that was carried through the object's scale without being brought
        // back to length 1.
        EXPECT_NEAR(hit->normal.length(), 1.0f, 1e-4f);
        EXPECT_EQ(hit->collider, &box);
    }
}

TEST(Collider, BoxFitsTheMeshItIsMadeOn) {
    Engine engine;
    SceneObject& o = engine.createObject("Page");
    // The filter goes on first, so that the collider finds a mesh to take its size from when it is
    // added. The bare object shows the fallback, a unit box.
    o.addComponent<MeshFilter>(pagepop::test::quadMesh(4, 2));
    const auto& box = o.addComponent<BoxCollider>();
    EXPECT_EQ(box.size(), (Vec3{4, 2, 0}));
    EXPECT_EQ(box.center(), Vec3::zero());
    SceneObject& bare = engine.createObject("Bare");
    EXPECT_EQ(bare.addComponent<BoxCollider>().size(), Vec3::one());
}

// The scaled quad reaches from -1 to 1 in x and z, so 0.9 hits and 1.1 misses. The normal faces
// the side the ray comes from: up from above, down from below. The ray at the centre meets the
// edge shared by both triangles and must not slip between them, while one running within the plane
// counts as a miss.
TEST(Collider, MeshIsHitFromEitherSideWithTheNearestTriangle) {
    const float inf = std::numeric_limits<float>::infinity();
    // The quad lies in local x-y; the object puts it flat (x-z) at height 1, twice as large.
    const RayCase cases[] = {
        {"from above", {0, 1, 0}, {90, 0, 0}, {2, 2, 2}, {{0.5f, 4, 0.5f}, {0, -1, 0}}, inf, 3.0f, {0.5f, 1, 0.5f}, {0, 1, 0}},
        {"from below", {0, 1, 0}, {90, 0, 0}, {2, 2, 2}, {{-0.9f, -1, 0.9f}, {0, 1, 0}}, inf, 2.0f, {-0.9f, 1, 0.9f}, {0, -1, 0}},
        {"past the edge", {0, 1, 0}, {90, 0, 0}, {2, 2, 2}, {{1.1f, 4, 0}, {0, -1, 0}}, inf, std::nullopt, {}, {}},
        {"parallel", {0, 1, 0}, {90, 0, 0}, {2, 2, 2}, {{-5, 1, 0}, {1, 0, 0}}, inf, std::nullopt, {}, {}},
        {"on the diagonal", {0, 1, 0}, {90, 0, 0}, {2, 2, 2}, {{0, 4, 0}, {0, -1, 0}}, inf, 3.0f, {0, 1, 0}, {0, 1, 0}},
    };
    for (const RayCase& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        SceneObject& o = engine.createObject("Plane");
        o.transform().setPosition(c.position);
        o.transform().setEulerAngles(c.euler);
        o.transform().setLocalScale(c.scale);
        o.addComponent<MeshFilter>(pagepop::test::quadMesh());
        const auto& collider = o.addComponent<MeshCollider>();  // uses the filter's mesh
        const auto hit = collider.raycast(c.ray, c.maxDistance);
        ASSERT_EQ(hit.has_value(), c.distance.has_value());
        if (!hit) continue;
        EXPECT_NEAR(hit->distance, *c.distance, 1e-4f);
        expectNear(hit->point, c.point);
        expectNear(hit->normal, c.normal);
    }
}

TEST(Collider, MeshOfItsOwnWinsOverTheFiltersAndNoMeshMeansNoHit) {
    Engine engine;
    SceneObject& o = engine.createObject("Plane");
    o.transform().setPosition({0, 0, 5});
    auto& collider = o.addComponent<MeshCollider>();
    // At x = 1.5 the ray passes a 1 x 1 quad, which ends at 0.5, but hits a 4 x 4 one, which ends
    // at 2. So the last check can succeed only with the collider's own mesh.
    const Ray ray{{1.5f, 0, 0}, {0, 0, 1}};
    EXPECT_FALSE(collider.raycast(ray));
    o.addComponent<MeshFilter>(pagepop::test::quadMesh(1, 1));
    EXPECT_FALSE(collider.raycast(ray));
    collider.setMesh(pagepop::test::quadMesh(4, 4));
    EXPECT_TRUE(collider.raycast(ray));
}

// Picking through the main camera (fov 60, 160 x 120 screen). The camera looks along +z;
// the screen centre (80, 60) looks straight ahead.
class PickTest : public testing::Test {
protected:
    void SetUp() override {
        Screen::setSize(160, 120);
        SceneObject& c = engine.createObject("Camera");
        // Keeps the default field of view of 60 degrees. The object holds the component; this
        // pointer only refers to it.
        camera = &c.addComponent<Camera>();
    }
    void TearDown() override { Screen::setSize(1280, 720); }

    SceneObject& box(const char* name, Vec3 position) {
        SceneObject& o = engine.createObject(name);
        o.transform().setPosition(position);
        o.addComponent<BoxCollider>();
        return o;
    }

    Engine engine;
    Camera* camera = nullptr;
};

TEST_F(PickTest, NearestEnabledColliderOnAnActiveObjectIsPicked) {
    SceneObject& far = box("Far", {0, 0, 10});
    SceneObject& nearer = box("Near", {0, 0, 4});
    EXPECT_EQ(pickCollider(engine, {80, 60}), &nearer);
    nearer.getComponent<BoxCollider>()->setEnabled(false);
    EXPECT_EQ(pickCollider(engine, {80, 60}), &far);
    // Enabled again so that the inactive object alone explains why the far box is picked next.
    nearer.getComponent<BoxCollider>()->setEnabled(true);
    nearer.setActive(false);
    EXPECT_EQ(pickCollider(engine, {80, 60}), &far);
    far.setActive(false);
    EXPECT_EQ(pickCollider(engine, {80, 60}), nullptr);
}

TEST_F(PickTest, ThePointerPicksWhatIsUnderItOnTheScreen) {
    SceneObject& left = box("Left", {-2, 0, 6});
    SceneObject& right = box("Right", {2, 0, 6});
    // The boxes project to about x = 45 and x = 115 at mid height. Their inner faces stop at x =
    // -1.5 and 1.5, so the ray through the screen centre passes between them.
    const Vec3 l = camera->worldToScreenPoint(left.transform().position());
    const Vec3 r = camera->worldToScreenPoint(right.transform().position());
    EXPECT_EQ(pickCollider(engine, {l.x, l.y}), &left);
    EXPECT_EQ(pickCollider(engine, {r.x, r.y}), &right);
    EXPECT_EQ(pickCollider(engine, {80, 60}), nullptr);
    // With the projection mirrored, the same object shows (and is picked) on the other side.
    camera->setProjectionMirror(true, false);
    EXPECT_EQ(pickCollider(engine, {l.x, l.y}), &right);
}

TEST_F(PickTest, NoMainCameraPicksNothing) {
    // Lies straight ahead of the camera, so the empty result can come only from the disabled
    // camera.
    box("Box", {0, 0, 4});
    camera->setEnabled(false);
    EXPECT_EQ(pickCollider(engine, {80, 60}), nullptr);
}

TEST_F(PickTest, RaycastCollidersHonoursTheReach) {
    box("Box", {0, 0, 4});
    // The front face is at 4 - 0.5 = 3.5: beyond a reach of 3, within one of 4.
    EXPECT_FALSE(raycastColliders(engine, {{0, 0, 0}, {0, 0, 1}}, 3.0f));
    const auto hit = raycastColliders(engine, {{0, 0, 0}, {0, 0, 1}}, 4.0f);
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->distance, 3.5f, 1e-5f);
}

}  // namespace

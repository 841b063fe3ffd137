/*
 * Feeds success and failure notifications by hand into an image trackable on a scene object and
 * checks what follows: the found flag, the found and lost events, the object's pose, and the
 * enabled state of renderers and colliders beneath it. No tracker takes part; a test calls
 * OnTrackSuccess or OnTrackFail and reads the result straight afterwards, without advancing a
 * frame. The event order comes from a table in which one string drives the calls and another holds
 * what the subscribers should have read.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ColouringRig.hpp"
#include "engine/render/BoxCollider.hpp"

namespace pagepop::test {

using namespace pagepop::engine;
namespace {

Mat4 poseAt(Vec3 position, Quat rotation) { return Mat4::trs(position, rotation, Vec3::one()); }

struct Sequence {
    const char* name;
    const char* notifications;  // S: success, F: failure
    const char* events;         // what the subscribers saw, with the flag they read
    bool foundAtEnd;
};

// gtest finds this overload by argument-dependent lookup and prints the case's name in a failure,
// where it would otherwise dump the bytes of the struct.
void PrintTo(const Sequence& s, std::ostream* os) { *os << s.name; }

// The driver's pattern for a page in view is "FS" per update.
const Sequence kSequences[] = {
    {"firstSuccess", "S", "found(1)", true},
    {"repeatedSuccess", "SSS", "found(1)", true},
    {"failureWhileNotFound", "F", "", false},
    {"repeatedFailure", "FFF", "", false},
    {"foundThenLost", "SF", "found(1) lost(0)", false},
    {"lostOnlyOnce", "SFF", "found(1) lost(0)", false},
    {"pageStaysInView", "FSFSFS", "found(1) lost(0) found(1) lost(0) found(1)", true},
};

class NotificationTest : public ColouringTest, public ::testing::WithParamInterface<Sequence> {};

TEST_P(NotificationTest, EventsFireOnChangesOnlyAfterTheFlag) {
    Engine engine;
    auto& t = engine.createObject("Page").addComponent<ImageTrackableBehaviour>();
    std::string seen;
    // The flag is read while the event is being delivered, so the text proves the order: an event
    // raised before isFound was set would be recorded as "found(0)".
    auto note = [&](const char* what, ImageTrackableBehaviour& from) {
        EXPECT_EQ(&from, &t);
        seen += (seen.empty() ? "" : " ") + std::string(what) + "(" + (from.isFound ? "1" : "0") + ")";
    };
    t.OnTrackableFoundEvent.subscribe([&](ImageTrackableBehaviour& x) { note("found", x); });
    t.OnTrackableLostEvent.subscribe([&](ImageTrackableBehaviour& x) { note("lost", x); });
    // The walk ends at the string's terminating zero. "SF" makes two calls and leaves "found(1)
    // lost(0)"; "F" makes one and leaves the text empty.
    for (const char* n = GetParam().notifications; *n; ++n) {
        if (*n == 'S')
            t.OnTrackSuccess("0", "page", Mat4::identity());
        else
            t.OnTrackFail();
    }
    EXPECT_EQ(seen, GetParam().events);
    EXPECT_EQ(t.isFound, GetParam().foundAtEnd);
}

// The name becomes part of the test's name, so each must be unique and hold letters, digits or
// underscores, with no spaces.
INSTANTIATE_TEST_SUITE_P(Sequences, NotificationTest, ::testing::ValuesIn(kSequences),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(ColouringTest, WithoutSubscribersTheFlagStillChanges) {
    Engine engine;
    auto& t = engine.createObject("Page").addComponent<ImageTrackableBehaviour>();
    t.OnTrackSuccess("0", "page", Mat4::identity());
    EXPECT_TRUE(t.isFound);
    t.OnTrackFail();
    EXPECT_FALSE(t.isFound);
}

TEST_F(ColouringTest, SuccessMovesOntoThePoseAndKeepsTheScale) {
    Engine engine;
    SceneObject& page = engine.createObject("Page");
    page.transform().setLocalScale({2, 3, 4});
    auto& t = page.addComponent<ImageTrackableBehaviour>();
    int found = 0;
    t.OnTrackableFoundEvent.subscribe([&](ImageTrackableBehaviour&) { ++found; });

    struct Pose {
        Vec3 position;
        Vec3 euler;
    };
    // Two different poses in a row, because the second success finds the flag already set: it must
    // still move the page although no event follows.
    for (const Pose p : {Pose{{0.1f, -0.2f, 0.6f}, {200, 15, 0}}, Pose{{-0.3f, 0.05f, 0.9f}, {170, 40, 25}}}) {
        const Quat rotation = Quat::fromEuler(p.euler);
        t.OnTrackSuccess("0", "page", poseAt(p.position, rotation));
        const Vec3 at = page.transform().position();
        EXPECT_NEAR(at.x, p.position.x, 1e-6f);
        EXPECT_NEAR(at.y, p.position.y, 1e-6f);
        EXPECT_NEAR(at.z, p.position.z, 1e-6f);
        // Rotations are compared by the angle between them, since a quaternion and its negative
        // stand for the same rotation and would differ component by component.
        EXPECT_LT(Quat::angle(page.transform().rotation(), rotation), 0.01f);
        const Vec3 scale = page.transform().localScale();
        EXPECT_EQ(scale.x, 2);
        EXPECT_EQ(scale.y, 3);
        EXPECT_EQ(scale.z, 4);
    }
    EXPECT_EQ(found, 1) << "the second success moves the page and raises nothing";
}

TEST_F(ColouringTest, UpAxisIsMadePerpendicularToForward) {
    Engine engine;
    SceneObject& page = engine.createObject("Page");
    auto& t = page.addComponent<ImageTrackableBehaviour>();
    // A pose whose second column leans toward the third: only its part across it counts.
    const Mat4 skewed = Mat4::fromRows({1, 0, 0, 0,  //
                                        0, 1, 0, 0,  //
                                        0, 0.5f, 1, 2,  //
                                        0, 0, 0, 1});
    // Read by columns, the second is (0, 1, 0.5) and the third (0, 0, 1). Taking away the second's
    // part along the third, 0.5 times (0, 0, 1), leaves (0, 1, 0), so the rotation is the
    // identity. The fourth column gives the position, z = 2.
    t.OnTrackSuccess("0", "page", skewed);
    EXPECT_LT(Quat::angle(page.transform().rotation(), Quat::identity()), 0.01f);
    EXPECT_FLOAT_EQ(page.transform().position().z, 2);
}

TEST_F(ColouringTest, NotificationsSwitchRenderersAndCollidersBelowIncludingInactiveOnes) {
    Engine engine;
    SceneObject& page = engine.createObject("Page");
    auto& t = page.addComponent<ImageTrackableBehaviour>();
    SceneObject& shown = page.createChild("Shown");
    SceneObject& hidden = page.createChild("Hidden");
    SceneObject& deep = hidden.createChild("Deep");
    std::vector<MeshRenderer*> renderers;
    std::vector<Collider*> colliders;
    // The page itself is in the list, so the switching has to cover the trackable's own object as
    // well as a child and a grandchild.
    for (SceneObject* o : {&page, &shown, &deep}) {
        renderers.push_back(&o->addComponent<MeshRenderer>());
        colliders.push_back(&o->addComponent<BoxCollider>());
    }
    // Deep stays active itself but becomes inactive through its parent. A search that passed over
    // inactive objects would miss its renderer and collider.
    hidden.setActive(false);
    SceneObject& elsewhere = engine.createObject("Elsewhere");
    auto& outside = elsewhere.addComponent<MeshRenderer>();

    // The page was not found before, so this failure raises no event, yet it must still switch
    // everything off.
    t.OnTrackFail();
    for (auto* r : renderers) EXPECT_FALSE(r->enabled()) << r->object().name();
    for (auto* c : colliders) EXPECT_FALSE(c->enabled()) << c->object().name();
    EXPECT_TRUE(outside.enabled());
    t.OnTrackSuccess("0", "page", Mat4::identity());
    for (auto* r : renderers) EXPECT_TRUE(r->enabled()) << r->object().name();
    for (auto* c : colliders) EXPECT_TRUE(c->enabled()) << c->object().name();
    EXPECT_FALSE(hidden.activeSelf()) << "active flags are left alone";
    EXPECT_FALSE(deep.activeInHierarchy());
}

}  // namespace
}  // namespace pagepop::test

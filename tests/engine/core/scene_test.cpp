/*
 * Checks how scene objects and components are found, destroyed and carried over when scenes
 * change. Tests build small trees through the engine and look them up by path, by type or through
 * handles. Two kinds of destruction matter here: destroy marks an object and leaves it in place
 * until the end of the frame, while destroyImmediate acts at once. Loading follows a similar
 * split, happening at once between frames but waiting for the end of a frame that is running.
 * Recorder components write their callbacks to the journal, which is how the order is checked.
 */
#include <gtest/gtest.h>

#include "Recorder.hpp"
#include "engine/core/Engine.hpp"
#include "engine/core/SingleInstance.hpp"
#include "support/LogCapture.hpp"

namespace pagepop::engine {
namespace {

using pagepop::test::Journal;
using pagepop::test::LogCapture;
using pagepop::test::Recorder;

struct Marker : Component {};
struct Other : Component {};

class Scenes : public ::testing::Test {
protected:
    // Declared before the engine and so destroyed after it, which lets recorders still write while
    // the engine takes them down.
    Journal journal;
    Engine engine;
};

TEST_F(Scenes, HierarchyNamesAndOrder) {
    SceneObject& root = engine.createObject("Canvas");
    SceneObject& a = root.createChild("Panel");
    root.createChild("Button");
    SceneObject& label = a.createChild("Label");
    EXPECT_EQ(root.childCount(), 2u);
    EXPECT_EQ(root.child(1).name(), "Button");
    EXPECT_EQ(root.findChild("Panel"), &a);
    EXPECT_EQ(root.findChild("Label"), nullptr);  // direct children only
    EXPECT_EQ(root.findChild("Panel/Label"), &label);
    // A path is followed one name per level, and a missing last name gives null, not the deepest
    // match.
    EXPECT_EQ(root.findChild("Panel/Nothing"), nullptr);
    EXPECT_EQ(engine.activeScene().find("Canvas/Panel/Label"), &label);
    EXPECT_EQ(&label.root(), &root);

    a.setParent(nullptr);
    a.setParent(&root);  // goes last
    EXPECT_EQ(root.child(0).name(), "Button");
    EXPECT_EQ(root.child(1).name(), "Panel");
}

TEST_F(Scenes, ReparentingIntoOwnSubtreeIsRefused) {
    LogCapture log;
    SceneObject& root = engine.createObject("root");
    SceneObject& child = root.createChild("child");
    // Accepting this would close a loop, with each object the other's parent, and cut both off
    // from the scene. An object as its own parent, tried below, is the smallest such loop. Both
    // are refused with an error and leave the tree as it was.
    root.setParent(&child);
    EXPECT_EQ(root.parent(), nullptr);
    EXPECT_EQ(child.parent(), &root);
    root.setParent(&root);
    EXPECT_EQ(root.parent(), nullptr);
    EXPECT_EQ(log.count(LogKind::Error, "setParent refused"), 2u);
}

TEST_F(Scenes, ComponentSearchesHonourInactiveObjects) {
    SceneObject& root = engine.createObject("root");
    SceneObject& off = root.createChild("off");
    SceneObject& deep = off.createChild("deep");
    SceneObject& on = root.createChild("on");
    auto& m1 = deep.addComponent<Marker>();
    auto& m2 = on.addComponent<Marker>();
    auto& m3 = root.addComponent<Marker>();
    root.addComponent<Other>();
    // Only this object is switched off, but deep below it counts as inactive too, so m1 drops out
    // of searches that don't ask for inactive objects.
    off.setActive(false);

    EXPECT_EQ(root.getComponent<Marker>(), &m3);
    EXPECT_EQ(root.getComponentInChildren<Marker>(), &m3);
    // The object the search starts from has to be active as well.
    EXPECT_EQ(off.getComponentInChildren<Marker>(), nullptr);
    EXPECT_EQ(off.getComponentInChildren<Marker>(true), &m1);
    EXPECT_EQ(root.getComponentsInChildren<Marker>(), (std::vector<Marker*>{&m3, &m2}));
    // An object comes before its children and siblings keep their order: root, then deep below
    // off, then on.
    EXPECT_EQ(root.getComponentsInChildren<Marker>(true), (std::vector<Marker*>{&m3, &m1, &m2}));
    EXPECT_EQ(deep.getComponentInParent<Other>(true), root.getComponent<Other>());
    EXPECT_EQ(m2.getComponentInParent<Marker>(), &m2);
    EXPECT_EQ(engine.findObjectsOfType<Marker>().size(), 2u);
    EXPECT_EQ(engine.findObjectsOfType<Marker>(true).size(), 3u);
}

TEST_F(Scenes, HandlesReadAsGoneOnceDestroyed) {
    SceneObject& root = engine.createObject("root");
    SceneObject& child = root.createChild("child");
    auto& marker = child.addComponent<Marker>();
    const ObjectHandle rootH = root.handle(), childH = child.handle();
    const Handle<Marker> markerH(&marker);
    // A handle to a derived type converts to one for its base and follows the same component, so
    // both read as gone together.
    const ComponentHandle<Component> baseH = markerH;
    EXPECT_EQ(markerH.get(), &marker);
    EXPECT_EQ(baseH.get(), static_cast<Component*>(&marker));

    root.destroy();
    EXPECT_TRUE(rootH && childH && markerH);  // still there until the end of the frame
    EXPECT_TRUE(root.destroying() && child.destroying());
    // Searches leave out objects that are marked for destruction, although handles to them still
    // work.
    EXPECT_EQ(engine.findObjectOfType<Marker>(), nullptr);
    engine.runFrame(0.1f);
    EXPECT_FALSE(rootH);
    EXPECT_FALSE(childH);
    EXPECT_FALSE(markerH);
    EXPECT_FALSE(baseH);
    EXPECT_EQ(markerH.get(), nullptr);
    EXPECT_EQ(engine.activeScene().rootCount(), 0u);

    // A new object in a reused slot does not revive an old handle.
    SceneObject& again = engine.createObject("again");
    auto& m = again.addComponent<Marker>();
    EXPECT_FALSE(rootH);
    EXPECT_FALSE(markerH);
    m.destroyImmediate();
    EXPECT_EQ(again.componentCount(), 0u);
    EXPECT_EQ(again.getComponent<Marker>(), nullptr);
}

TEST_F(Scenes, DestroyingFromOnDestroyIsSafe) {
    SceneObject& parent = engine.createObject("parent");
    SceneObject& child = parent.createChild("child");
    auto& c = child.addComponent<Recorder>(journal, "child");
    parent.addComponent<Recorder>(journal, "parent");
    // Destroys the parent while its child is half way through its own destruction. The parent's
    // teardown reaches the same child again and must not run its callbacks twice, so the journal
    // has each of them once.
    c.actions["destroy"] = [&] { parent.destroyImmediate(); };
    journal.take();
    const ObjectHandle p = parent.handle();
    child.destroyImmediate();
    EXPECT_EQ(journal.take(), "child:disable child:destroy parent:disable parent:destroy");
    EXPECT_FALSE(p);
}

TEST_F(Scenes, LoadReplacesTheSceneAndKeepsSurvivors) {
    Time::setFixedDeltaTime(10.0f);
    engine.registerScene("start", [&](Scene& s) { s.createObject("logo").addComponent<Recorder>(journal, "logo"); });
    engine.registerScene("colouring",
                         [&](Scene& s) { s.createObject("page").addComponent<Recorder>(journal, "page"); });
    EXPECT_TRUE(engine.loadScene("start"));  // between frames: at once
    EXPECT_EQ(engine.activeSceneName(), "start");
    // There is no start entry yet, since start is called by the first frame and not by the load.
    EXPECT_EQ(journal.take(), "logo:create logo:enable");

    SceneObject& runner = engine.createObject("runner");
    runner.addComponent<Recorder>(journal, "runner");
    // The whole subtree is kept, so the child added below and its Marker survive the load too.
    runner.keepAcrossLoads();
    EXPECT_TRUE(runner.keptAcrossLoads());
    SceneObject& keptChild = runner.createChild("child");
    keptChild.addComponent<Marker>();
    engine.runFrame(0.01f);
    journal.take();

    // The kept runner has a Recorder as well; the search gives the one in the active scene.
    auto& logo = *engine.findObjectOfType<Recorder>();
    logo.actions["update"] = [&] {
        // Called inside a frame, this only notes the request. Replacing the scene here would
        // destroy the logo during its own update.
        engine.loadScene("colouring");
        journal.add("asked");
    };
    logo.recordUpdates = true;
    engine.runFrame(0.01f);
    // The load happens at the end of the frame: the frame's calls all ran first.
    EXPECT_EQ(journal.take(), "logo:update asked runner:update logo:disable logo:destroy page:create page:enable");
    EXPECT_EQ(engine.activeSceneName(), "colouring");
    EXPECT_NE(engine.findObjectOfType<Marker>(), nullptr);  // found in the kept scene
    EXPECT_EQ(engine.activeScene().find("logo"), nullptr);
    EXPECT_NE(engine.activeScene().find("page"), nullptr);
}

TEST_F(Scenes, UnknownSceneIsAnError) {
    LogCapture log;
    EXPECT_FALSE(engine.loadScene("nowhere"));
    EXPECT_TRUE(log.contains(LogKind::Error, "no scene named 'nowhere'"));
}

// A component that must exist once: a second one removes its own object.
class Once : public Component {
protected:
    void onCreate() override {
        // The whole object goes, not just this component. destroy leaves it in place until the end
        // of the frame, so the addComponent call that led here can still return its reference.
        if (!SingleInstance<Once>::claim(*this)) object().destroy();
    }
};

TEST_F(Scenes, SingleInstanceIsFoundOrCreatedAndSurvivesLoads) {
    // The remembered instance belongs to the type and not to an engine, so one from an earlier
    // test has to be dropped first.
    SingleInstance<Once>::forget();
    engine.registerScene("next", [](Scene&) {});
    Once& made = SingleInstance<Once>::get("Once");
    EXPECT_EQ(made.name(), "Once");
    EXPECT_TRUE(made.object().keptAcrossLoads());
    EXPECT_EQ(&SingleInstance<Once>::get("Once"), &made);

    SceneObject& second = engine.createObject("second");
    second.addComponent<Once>();
    EXPECT_TRUE(second.destroying());
    engine.loadScene("next");
    engine.runFrame(0.01f);
    // The surplus object is gone, and the kept instance came through the load.
    EXPECT_EQ(engine.findObjectsOfType<Once>(), std::vector<Once*>{&made});
    EXPECT_EQ(SingleInstance<Once>::existing(), &made);
}

TEST_F(Scenes, SingleInstanceFindsOneAlreadyInTheScene) {
    SingleInstance<Once>::forget();
    SceneObject& placed = engine.createObject("placed");
    Once& existing = placed.addComponent<Once>();  // claims in onCreate
    SingleInstance<Once>::forget();                 // as if remembered by nobody
    // With nothing remembered, get has to search the scene before it creates one, or there would
    // be two.
    EXPECT_EQ(&SingleInstance<Once>::get("Once"), &existing);
}

TEST(SceneLifetime, HandlesOutliveTheirEngine) {
    ObjectHandle h;
    {
        Engine e;
        h = e.createObject("x").handle();
        EXPECT_TRUE(h);
    }
    // The engine no longer exists here, so a handle must be able to tell that its object is gone
    // without asking the engine.
    EXPECT_FALSE(h);
}

}  // namespace
}  // namespace pagepop::engine

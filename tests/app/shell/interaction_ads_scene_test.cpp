/*
 * Checks the touch and ad parts of a colouring scene, from their description to their effect. One
 * test loads the bundled scene and looks at the components on its objects, one gives faulty
 * "interaction" and "ads" blocks to the parser, and one raises the manager's onSaved event and
 * counts what a scripted ad network was asked to do. That last test replaces the ad network and
 * the app facts, which the whole process shares, and puts both back at its end.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/ArFixtures.hpp"
#include "app/ads/MyAdBanner.hpp"
#include "app/ads/MyAdInitializer.hpp"
#include "app/ads/MyInterstitial.hpp"
#include "app/colouring/ColoringManager.hpp"
#include "app/colouring/SwitchTexture.hpp"
#include "app/interaction/AutoRotateObject.hpp"
#include "app/interaction/PinchZoom.hpp"
#include "app/interaction/Rotate.hpp"
#include "app/shell/InterstitialAfterSave.hpp"
#include "app/shell/SceneCatalogue.hpp"
#include "app/shell/SceneDescription.hpp"
#include "engine/core/AppInfo.hpp"
#include "engine/core/Engine.hpp"
#include "engine/render/BoxCollider.hpp"
#include "engine/render/MeshFilter.hpp"
#include "engine/ui/Button.hpp"
#include "engine/ui/UiGroup.hpp"
#include "platform/ads/ScriptedAdNetwork.hpp"

using namespace pagepop;
using namespace pagepop::app;
using namespace pagepop::engine;
using nlohmann::json;

namespace {

const std::filesystem::path kAssets = std::filesystem::path(PAGEPOP_SOURCE_DIR) / "assets";

}  // namespace

TEST(ColouringScene, TheModelTurnsAndDragsAndTheSceneHasThePinchZoomAndTheAds) {
    const SceneCatalogue c = SceneCatalogue::load(kAssets);
    Engine engine;
    c.registerScenes(engine);
    ASSERT_TRUE(engine.loadScene("Colouring"));
    Scene& scene = engine.activeScene();

    SceneObject* page = scene.find("house");
    ASSERT_NE(page, nullptr);
    // Turning and dragging belong to the model that the page shows, not to the page's own object,
    // so the components are looked up there.
    SceneObject* model = page->getComponent<SwitchTexture>()->coloredObject.get();
    ASSERT_NE(model, nullptr);
    const auto* turn = model->getComponent<AutoRotateObject>();
    ASSERT_NE(turn, nullptr);
    EXPECT_FLOAT_EQ(turn->speed, 0.49f);
    EXPECT_EQ(turn->arahPutar, ArahPutar::HORIZONTAL);
    EXPECT_TRUE(turn->stopWhenTouched);
    EXPECT_FALSE(turn->tapToDoubleSpeed);
    const auto* drag = model->getComponent<Rotate>();
    ASSERT_NE(drag, nullptr);
    EXPECT_EQ(drag->rotatePivot, RotatePivot::ROTATE_Y);

    // The collider holds every mesh of the model, in the model's own space.
    const auto* box = model->getComponent<BoxCollider>();
    ASSERT_NE(box, nullptr);
    // Going from mesh space to the world and back into the model's space cancels the model's own
    // pose, so the check does not depend on where the scene has placed it.
    const Mat4 rootFromWorld = model->transform().worldToLocalMatrix();
    int meshes = 0;
    for (const MeshFilter* mf : model->getComponentsInChildren<MeshFilter>(true)) {
        ++meshes;
        const Mat4 m = rootFromWorld * mf->transform().localToWorldMatrix();
        for (const Vec3 p : {mf->bounds().min(), mf->bounds().max()}) {
            const Vec3 q = m.transformPoint(p);
            // The box is widened by 0.0001 on each axis, so a corner that lies exactly on a face
            // is not lost to rounding.
            const Bounds loose{box->center(), box->size() + Vec3{1e-4f, 1e-4f, 1e-4f}};
            EXPECT_TRUE(loose.contains(q)) << mf->name();
        }
    }
    // Without this a model with no meshes would pass, since the loop would check nothing.
    EXPECT_GT(meshes, 0);

    // Captures read the screen without the ads.
    const auto& hidden = page->getComponent<SwitchTexture>()->hideUI;
    // The layer comes from the current ad network and not from the scene description, so its
    // handle is looked for in the page's list of hidden groups.
    const Handle<UiGroup> layer = platform::AdNetwork::current().screenLayer();
    ASSERT_TRUE(layer);
    EXPECT_NE(std::find(hidden.begin(), hidden.end(), layer), hidden.end());

    ASSERT_NE(scene.find("PinchZoom"), nullptr);
    EXPECT_NE(scene.find("PinchZoom")->getComponent<PinchZoom>(), nullptr);
    ASSERT_NE(scene.find("Ads"), nullptr);
    EXPECT_NE(scene.find("Ads")->getComponent<MyAdInitializer>(), nullptr);
    const auto* banner = scene.find("AdBanner") ? scene.find("AdBanner")->getComponent<MyAdBanner>() : nullptr;
    ASSERT_NE(banner, nullptr);
    EXPECT_TRUE(banner->autoStart);
    SceneObject* full = scene.find("AdInterstitial");
    ASSERT_NE(full, nullptr);
    ASSERT_NE(full->getComponent<MyInterstitial>(), nullptr);
    // The banner starts by itself, but the full-screen ad has to wait for a save, which
    // InterstitialAfterSave passes on to it.
    EXPECT_FALSE(full->getComponent<MyInterstitial>()->autoStart);
    ASSERT_NE(full->getComponent<InterstitialAfterSave>(), nullptr);
    EXPECT_EQ(full->getComponent<InterstitialAfterSave>()->interstitial.get(), full->getComponent<MyInterstitial>());
}

TEST(SceneDescription, InteractionAndAdsProblemsNameTheField) {
    const struct {
        const char* extra;
        const char* complaint;
    } cases[] = {
        {R"("interaction":{"autoRotate":{"axis":"DIAGONAL"}})", "interaction.autoRotate.axis: must be one of HORIZONTAL"},
        {R"("interaction":{"autoRotate":{"speed":"fast"}})", "interaction.autoRotate.speed"},
        {R"("interaction":{"drag":{"pivot":"ROTATE_W"}})", "interaction.drag.pivot"},
        {R"("interaction":{"pinch":true})", "interaction.pinch: unknown key"},
        {R"("interaction":[])", "interaction: must be an object"},
        {R"("ads":{"banner":{"autoStart":"yes"}})", "ads.banner.autoStart"},
        {R"("ads":{"interstitialAfterSave":{"autoStart":true}})", "ads.interstitialAfterSave.autoStart: unknown key"},
        {R"("ads":{"banner":{"androidAdUnitId":7}})", "ads.banner.androidAdUnitId"},
    };
    // The base description has no UI group, as none of these fragments names one. Both blocks are
    // parsed with the scene, so a mistake is reported before anything is built.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extra);
        const std::string text = std::string(R"({"format":1,"name":"A","type":"colouring",)") + c.extra + "}";
        try {
            (void)SceneDescription::fromJson(json::parse(text), "scene.json");
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.complaint), std::string::npos) << e.what();
        }
    }
    // Both blocks may be left out, and then nothing is switched on by default.
    const auto none = SceneDescription::fromJson(json::parse(R"({"format":1,"name":"A","type":"colouring"})"), "scene.json");
    EXPECT_TRUE(none.interaction.empty());
    EXPECT_FALSE(none.ads.banner || none.ads.interstitialAfterSave || none.ads.initialize);
}

TEST(InterstitialAfterSave, EachSaveOfTheManagerLoadsAndShowsAnInterstitial) {
    test::TempDir data{"pagepop-ads-save-"};
    AppInfo::Facts facts;
    facts.dataFolder = data.path();
    // No unit id is given to the MyInterstitial in this test; the one checked below is what it
    // asks for under these pinned facts.
    facts.platform = Platform::Android;
    facts.developmentBuild = true;
    AppInfo::pin(facts);
    auto owned = std::make_unique<platform::ScriptedAdNetwork>();
    // setCurrent() takes the pointer over, so a reference is kept for the checks. Moving a
    // unique_ptr leaves the object where it is, so the reference stays good after the move.
    platform::ScriptedAdNetwork& network = *owned;
    platform::AdNetwork::setCurrent(std::move(owned));
    {
        // This block ends the engine and its components before the ad network is taken away, so
        // none of them outlives the network it may call.
        Engine engine;
        SceneObject& managerObject = engine.createObject("Manager");
        // Kept inactive while the component is added, so that resetBtn is set before the manager
        // becomes active.
        managerObject.setActive(false);
        auto& manager = managerObject.addComponent<ColoringManager>();
        manager.resetBtn = &engine.createObject("Reset").addComponent<Button>();
        managerObject.setActive(true);

        SceneObject& o = engine.createObject("AdInterstitial");
        o.addComponent<InterstitialAfterSave>().interstitial = &o.addComponent<MyInterstitial>();
        engine.runFrame(0.02f);
        // The ad component alone must load nothing; only a save may start it.
        EXPECT_TRUE(network.loads().empty());

        manager.onSaved.raise(data.path() / "ct" / "house");
        // Loading and showing may take a frame each, so two are run after the save.
        engine.runFrame(0.02f);
        engine.runFrame(0.02f);
        ASSERT_EQ(network.loads().size(), 1u);
        EXPECT_EQ(network.loads()[0].unitId, "ca-app-pub-3940256099942544/1033173712");
        EXPECT_EQ(network.shows(), 1);

        // The first ad is closed before the second save, so that nothing is left on screen.
        // shows() counts from the start, so 2 below means exactly one more.
        ASSERT_TRUE(network.closeShown());
        manager.onSaved.raise(data.path() / "ct" / "house");
        engine.runFrame(0.02f);
        engine.runFrame(0.02f);
        EXPECT_EQ(network.shows(), 2);
        // The manager outlives this object, so the component has to take its listener off onSaved
        // when it goes; a listener left behind would be called on a destroyed component at the
        // next save.
        o.destroy();
        engine.runFrame(0.02f);
        EXPECT_TRUE(manager.onSaved.empty());
    }
    platform::AdNetwork::setCurrent(nullptr);
    AppInfo::unpin();
}

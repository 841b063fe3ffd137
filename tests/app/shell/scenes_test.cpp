/*
 * Checks the path from scene JSON to live objects: text is parsed into scene descriptions, a
 * catalogue is loaded from an asset folder, its scenes are registered with an engine, and loading
 * one by name builds the objects that are then inspected. Registration comes before loading in
 * each test that loads a scene. The bundled-asset tests pin the present content of the source
 * tree's assets, so editing the house page or the scene files can mean editing expectations here.
 * Tests that need altered assets change a temporary copy, and the refusal test calls the scene
 * builder directly so that its exception arrives at the test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include <nlohmann/json.hpp>

#include "app/animation/ModelBounce.hpp"
#include "app/colouring/ContactShadow.hpp"
#include "app/colouring/DontColorThis.hpp"
#include "app/colouring/ImageTrackableBehaviour.hpp"
#include "app/colouring/StateHint.hpp"
#include "app/colouring/SwitchTexture.hpp"
#include "app/shell/AppNotices.hpp"
#include "app/shell/ColouringScene.hpp"
#include "app/shell/InitPage.hpp"
#include "app/shell/SceneCatalogue.hpp"
#include "engine/core/Engine.hpp"
#include "engine/render/Camera.hpp"
#include "engine/render/MeshFilter.hpp"
#include "engine/render/MeshRenderer.hpp"
#include "engine/ui/TextLabel.hpp"
#include "engine/ui/UiGroup.hpp"

namespace pagepop::app {

using namespace pagepop::engine;
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Taken from the source tree through a compile-time macro, so the tests do not depend on the
// working directory they are started from.
const fs::path kAssets = fs::path(PAGEPOP_SOURCE_DIR) / "assets";

// One faulty scene document. The name labels the case in failure output, and complaint is a
// fragment that the error message must contain, not the whole message.
struct BadScene {
    const char* name;
    const char* text;
    const char* complaint;
};

TEST(SceneDescription, ProblemsNameTheField) {
    // Two cases guard against narrowing before the range check. 4294967297 is 2^32 + 1, which cut
    // to 32 bits becomes 1 and would pass as the right format; 4294967296 becomes 0 and would pass
    // as a valid colour channel. The indexed complaints count from zero, so background[1] is the
    // middle channel and ui[1].name is the second group reusing the name U.
    const BadScene cases[] = {
        {"noFormat", R"({"name":"A","type":"startPage","nextScene":"B"})", "format: missing"},
        {"otherFormat", R"({"format":2,"name":"A","type":"startPage","nextScene":"B"})", "format: must be 1"},
        {"formatThatWrapsToOne", R"({"format":4294967297,"name":"A","type":"startPage","nextScene":"B"})", "format: must be 1"},
        {"backgroundThatWraps", R"({"format":1,"name":"A","type":"startPage","nextScene":"B","background":[0,4294967296,0]})",
         "background[1]"},
        {"backgroundFraction", R"({"format":1,"name":"A","type":"startPage","nextScene":"B","background":[0,2.5,0]})",
         "background[1]"},
        {"unknownKey", R"({"format":1,"name":"A","type":"startPage","nextScene":"B","colour":1})", "colour: unknown key"},
        {"keyOfTheOtherType", R"({"format":1,"name":"A","type":"startPage","nextScene":"B","ui":[]})", "ui: unknown key"},
        {"noName", R"({"format":1,"type":"colouring"})", "name: missing"},
        {"badType", R"({"format":1,"name":"A","type":"popup"})", "type: must be"},
        {"noNextScene", R"({"format":1,"name":"A","type":"startPage"})", "nextScene: missing"},
        {"pictureOutside", R"({"format":1,"name":"A","type":"startPage","nextScene":"B","picture":"../x.png"})",
         "picture: must be a relative path"},
        {"backgroundRange", R"({"format":1,"name":"A","type":"startPage","nextScene":"B","background":[0,256,0]})",
         "background[1]"},
        {"pagesAbsolute", R"({"format":1,"name":"A","type":"colouring","pages":"/pages"})", "pages: must be a relative path"},
        {"uiTwice", R"({"format":1,"name":"A","type":"colouring","ui":[{"name":"U"},{"name":"U"}]})", "ui[1].name"},
        {"uiLabel", R"({"format":1,"name":"A","type":"colouring","ui":[{"name":"U","label":3}]})", "ui[0].label"},
        {"hintNotObject", R"({"format":1,"name":"A","type":"colouring","ui":[{"name":"U","hint":"x"}]})", "ui[0].hint: must be"},
        {"hintText", R"({"format":1,"name":"A","type":"colouring","ui":[{"name":"U","hint":{"scanning":1}}]})",
         "ui[0].hint.scanning"},
        {"growInKey", R"({"format":1,"name":"A","type":"colouring","models":{"growIn":{"sped":1}}})",
         "models.growIn.sped: unknown key"},
        {"overshootRange", R"({"format":1,"name":"A","type":"colouring","models":{"growIn":{"overshoot":0.5}}})",
         "models.growIn.overshoot: must lie in"},
        {"shadowOpacity", R"({"format":1,"name":"A","type":"colouring","models":{"contactShadow":{"opacity":"dark"}}})",
         "models.contactShadow.opacity"},
        {"hintKey", R"({"format":1,"name":"A","type":"colouring","ui":[{"name":"U","hint":{"shown":"x"}}]})",
         "ui[0].hint.shown: unknown key"},
    };
    // The handler takes std::runtime_error, which the JSON library's own exceptions do not derive
    // from. A typing slip that makes a case's text invalid JSON therefore escapes and fails the
    // test instead of passing as a refusal.
    for (const BadScene& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            (void)SceneDescription::fromJson(json::parse(c.text), "scene.json");
            // Records the failure without leaving the loop, so one wrongly accepted document does
            // not hide the results of the cases after it.
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.complaint), std::string::npos) << e.what();
            // Searching backwards from position 0 can match only at the very start, so this
            // demands that the message begins with the source name passed to fromJson.
            EXPECT_EQ(std::string(e.what()).rfind("scene.json: ", 0), 0u) << e.what();
        }
    }
}

TEST(SceneCatalogue, BundledScenesOpenOnTheStartPage) {
    const SceneCatalogue c = SceneCatalogue::load(kAssets);
    EXPECT_EQ(c.first(), "StartPage");
    const SceneDescription* start = c.find("StartPage");
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->nextScene, "Colouring");
    ASSERT_NE(c.find("Colouring"), nullptr);

    // The catalogue is checked first and the live engine second: nextScene has to survive both
    // parsing and the building of the InitPage component.
    Engine engine;
    c.registerScenes(engine);
    ASSERT_TRUE(engine.loadScene("StartPage"));
    const auto* init = engine.findObjectOfType<InitPage>();
    ASSERT_NE(init, nullptr);
    EXPECT_EQ(init->nextScene, "Colouring");
    bool named = false;
    // Other labels may be on the page as well; one with exactly this text is enough.
    for (const TextLabel* label : engine.findObjectsOfType<TextLabel>()) named = named || label->text() == "PagePop";
    EXPECT_TRUE(named) << "the app's name is on the start page";
}

std::vector<MeshRenderer*> renderersBelow(SceneObject& o) { return o.getComponentsInChildren<MeshRenderer>(true); }

// Walks the built scene from the outside in: camera, UI group with its hint, page target, model,
// and last the components on the model's nodes. Pointers are asserted before use, because a failed
// ASSERT ends the test where a failed EXPECT would go on to dereference null.
TEST(ColouringScene, BundledPageIsBuiltFromItsData) {
    const SceneCatalogue c = SceneCatalogue::load(kAssets);
    Engine engine;
    c.registerScenes(engine);
    ASSERT_TRUE(engine.loadScene("Colouring"));
    Scene& scene = engine.activeScene();
    ASSERT_NE(scene.find("ARCamera"), nullptr);
    EXPECT_NE(scene.find("ARCamera")->getComponent<Camera>(), nullptr);

    SceneObject* ui = scene.find("ColouringUI");
    ASSERT_NE(ui, nullptr);
    auto* group = ui->getComponent<UiGroup>();
    ASSERT_NE(group, nullptr);
    const auto* hintLabel = ui->getComponentInChildren<TextLabel>();
    ASSERT_NE(hintLabel, nullptr);
    EXPECT_EQ(hintLabel->text(), "Point the camera at your page");
    const auto* hint = ui->getComponent<StateHint>();
    ASSERT_NE(hint, nullptr) << "the bundled scene says what the capture waits for";
    // Compares addresses, not texts: the hint has to drive the very label found under the UI
    // group, and a second label with the same words would fail.
    EXPECT_EQ(hint->label.get(), hintLabel);
    EXPECT_EQ(hint->scanningText, "Fit the whole page on the screen");
    EXPECT_EQ(hint->confirmingText, "Hold still\u2026");
    ASSERT_NE(hint->ring.get(), nullptr);

    SceneObject* page = scene.find("house");
    ASSERT_NE(page, nullptr);
    const auto* target = page->getComponent<ImageTrackableBehaviour>();
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->targetName, "house");
    EXPECT_DOUBLE_EQ(target->printedWidthMm, 148.0);
    EXPECT_TRUE(fs::exists(target->printMasterPath));
    const auto* filter = page->getComponent<MeshFilter>();
    ASSERT_TRUE(filter && filter->mesh());
    // The mesh is in metres and the page data in millimetres, so a printed width of 148.0 mm
    // becomes 148 / 1000 = 0.148 along x. The page's length runs along z, and y is exactly zero
    // because the sheet is flat.
    EXPECT_NEAR(filter->bounds().size.x, 0.148f, 1e-6f);
    EXPECT_NEAR(filter->bounds().size.z, 0.210f, 1e-6f);
    EXPECT_EQ(filter->bounds().size.y, 0.0f);

    const auto* st = page->getComponent<SwitchTexture>();
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->imageTarget.get(), page);
    SceneObject* model = st->coloredObject.get();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->parent(), page) << "the model follows the page";
    // The size is asserted before front() is called, since front() on an empty vector is
    // undefined. The order counts too: the model has to be the first entry.
    ASSERT_EQ(st->hiddenObject.size(), 3u) << "the model, then the reset and save buttons";
    EXPECT_EQ(st->hiddenObject.front().get(), model);
    ASSERT_EQ(st->hideUI.size(), 3u);  // the page's UI group, the app's notices, then the ads' layer
    EXPECT_EQ(st->hideUI.front().get(), group);
    EXPECT_EQ(st->hideUI[1].get(), AppNotices::instance().group().get());
    ASSERT_EQ(hint->pages.size(), 1u);
    EXPECT_EQ(hint->pages.front().get(), st);
    ASSERT_TRUE(st->merah && st->hijau && st->markerMaterial);
    EXPECT_EQ(st->merah->format(), TextureFormat::RGBA32);
    // Comparing channels rather than exact colours leaves room to retune the shades, yet still
    // fails if the two textures are swapped. The corner pixel is part of the coloured area, while
    // the centre pixel, at half the width and height, must have an alpha below 100 out of 255.
    EXPECT_GT(st->merah->getPixel(0, 0).r, st->merah->getPixel(0, 0).g);
    EXPECT_GT(st->hijau->getPixel(0, 0).g, st->hijau->getPixel(0, 0).r);
    EXPECT_LT(st->merah->getPixel(st->merah->width() / 2, st->merah->height() / 2).a, 100) << "see-through inside";

    // DontColorThis on the contact shadows only: the bundled page lists no node to keep, so the
    // lawn plates wear the child's lawn too.
    int lawn = 0;
    for (MeshRenderer* r : renderersBelow(*model)) {
        const bool keeps = r->getComponent<DontColorThis>() != nullptr;
        const std::string& name = r->object().name();
        // Comparing the two booleans checks both directions at once: a contact shadow without the
        // marker fails, and so does any other renderer that carries it.
        EXPECT_EQ(keeps, name == "ContactShadow") << name;
        // Adds one for a name that starts with either prefix; rfind with position 0 is a prefix
        // test, so a match later in the name does not count.
        lawn += name.rfind("Base", 0) == 0 || name.rfind("TreeLawn", 0) == 0;
    }
    // Keeps the loop above from passing on nothing: a model with no renderers, or with renamed
    // lawn nodes, would otherwise satisfy it without checking the lawn.
    EXPECT_GE(lawn, 2);

    // The scene's model look: each top-level node of the model grows in, one after another;
    // the ones standing tall get a contact shadow.
    SceneObject* house = model->findChild("HouseModel/House");
    SceneObject* tree = model->findChild("HouseModel/Tree");
    ASSERT_TRUE(house && tree);
    const SceneObject* top = house->parent();
    // Starting below zero lets the first node have a delay of 0. The comparison is strict and
    // follows the order of children(), so two nodes with equal delays fail, as does a later child
    // that starts earlier.
    float lastDelay = -1;
    for (const SceneObject* node : top->children()) {
        const auto* bounce = node->getComponent<ModelBounce>();
        ASSERT_NE(bounce, nullptr) << node->name();
        EXPECT_GT(bounce->delay, lastDelay) << node->name();
        lastDelay = bounce->delay;
        EXPECT_GT(bounce->overshoot, 1.0f);
    }
    EXPECT_NE(house->getComponent<ContactShadow>(), nullptr);
    EXPECT_NE(tree->getComponent<ContactShadow>(), nullptr);
}

// A copy of the bundled assets to change.
struct AssetCopy {
    AssetCopy() {
        std::random_device rd;
        // Two random numbers in the name keep test processes running at the same time out of each
        // other's folders.
        root = fs::temp_directory_path() / ("pagepop-scenes-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(root);
        fs::copy(kAssets / "pages", root / "pages", fs::copy_options::recursive);
        fs::copy(kAssets / "scenes", root / "scenes", fs::copy_options::recursive);
    }
    ~AssetCopy() {
        // The error_code overload reports a failed removal here instead of throwing, which matters
        // because an exception leaving a destructor would end the whole test program.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    json read(const fs::path& file) const { return json::parse(std::ifstream(root / file)); }
    // Replaces the whole file. The stream is a temporary that is flushed and closed at the end of
    // the statement, so a load straight after a write sees the complete text.
    void write(const fs::path& file, const json& j) const { std::ofstream(root / file) << j.dump(2); }
    fs::path root;
};

// Adds a second page through data alone: a copied folder, a changed page.json and one more entry
// in the index. The copy is declared before the engine and so destroyed after it, which keeps the
// files in place while the scene lives.
TEST(ColouringScene, ANewPageNeedsOnlyItsFolderAndALine) {
    AssetCopy a;
    fs::copy(a.root / "pages" / "house", a.root / "pages" / "shed", fs::copy_options::recursive);
    json page = a.read("pages/shed/page.json");
    page["name"] = "shed";
    // The three values differ from one another, so mixed-up axes or a lost sign would show in the
    // x and z checks below.
    page["model"]["position"] = {0.01, 0.0, -0.02};
    a.write("pages/shed/page.json", page);
    json index = a.read("pages/index.json");
    index["pages"].push_back("shed");
    a.write("pages/index.json", index);

    Engine engine;
    // The catalogue is a temporary that is gone before loadScene runs, so what it registers has to
    // work without it.
    SceneCatalogue::load(a.root).registerScenes(engine);
    ASSERT_TRUE(engine.loadScene("Colouring"));
    const auto pages = engine.findObjectsOfType<SwitchTexture>();
    // One bundled page plus the new one; the number rises if the bundled index gains a page.
    ASSERT_EQ(pages.size(), 2u);
    SceneObject* shed = engine.activeScene().find("shed");
    ASSERT_NE(shed, nullptr);
    const auto* st = shed->getComponent<SwitchTexture>();
    ASSERT_NE(st, nullptr);
    const Vec3 at = st->coloredObject->transform().localPosition();
    EXPECT_FLOAT_EQ(at.x, 0.01f);
    EXPECT_FLOAT_EQ(at.z, -0.02f);
    EXPECT_EQ(shed->getComponent<ImageTrackableBehaviour>()->targetName, "shed");
}

TEST(ColouringScene, PageSettingsThatDoNotFitTheSceneAreRefused) {
    struct Case {
        const char* name;
        const char* key;
        json value;
        const char* complaint;
    };
    // Both values have the right JSON shape but name something that does not exist, so the fault
    // shows when the page is matched with the scene's groups and the model's nodes.
    const Case cases[] = {
        {"hideUnknownGroup", "hideUI", json::array({"Missing"}), "makes no UI group 'Missing'"},
        {"keepUnknownNode", "dontColor", json::array({"Chimney"}), "has no node 'Chimney'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AssetCopy a;
        json page = a.read("pages/house/page.json");
        page["colouring"][c.key] = c.value;
        a.write("pages/house/page.json", page);
        // Both loads stand outside the try block, so the refusal has to come from build: an
        // exception thrown while loading would fail the test.
        const SceneCatalogue catalogue = SceneCatalogue::load(a.root);
        const auto pages = platform::PageCatalogue::load(a.root / "pages");
        // A new engine for each case, so objects left by a build that stopped halfway cannot
        // affect the next one.
        Engine engine;
        try {
            ColouringScene::build(engine.activeScene(), *catalogue.find("Colouring"), pages);
            ADD_FAILURE() << "built";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.complaint), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("page.json"), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace pagepop::app

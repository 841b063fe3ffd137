/*
 * Checks that the controls a scene description asks for are built, wired, drawn and answer clicks.
 * The first test feeds faulty JSON to the parser; the others load the bundled "Colouring" scene
 * through a shared fixture, find objects by name, run frames and look at their components. Where a
 * test needs a coloured result, it sets the fields of SwitchTexture or raises its event itself.
 * Settings, app facts, screen size, UI scale and the camera device are shared by the whole
 * process, so the fixture resets them after each test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include <nlohmann/json.hpp>

#include "app/colouring/ColoringManager.hpp"
#include "app/colouring/ColouringSecrets.hpp"
#include "app/colouring/SwitchCamera.hpp"
#include "app/colouring/ZendaroHelper.hpp"
#include "app/shell/AccountControls.hpp"
#include "app/shell/ColouringControls.hpp"
#include "app/animation/PopUpManager.hpp"
#include "app/shell/SceneCatalogue.hpp"
#include "engine/core/AppInfo.hpp"
#include "engine/core/Engine.hpp"
#include "engine/core/Settings.hpp"
#include "engine/render/Screen.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/UiImage.hpp"
#include "engine/ui/UiRaycast.hpp"
#include "engine/ui/UiScale.hpp"
#include "platform/camera/CameraDevice.hpp"
#include "support/FaultyFolders.hpp"

namespace pagepop::app {

using namespace pagepop::engine;
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using C = ColouringControls;

// Each case adds one faulty fragment to a description whose only UI group is "U". The complaint
// has to appear somewhere in the error text, so an entry may give just the path of the field, as
// sizeZero does.
TEST(ColouringControls, ProblemsNameTheField) {
    struct Case {
        const char* name;
        const char* controls;
        const char* complaint;
    };
    // The huge numbers are finite as doubles but too large for a float, whose limit is about
    // 3.4e38. That is why 1e39 must be reported as out of range, while the text "5" gets the other
    // message, that a finite number is needed.
    const Case cases[] = {
        {"unknownGroup", R"("colouringButtons":{"group":"Elsewhere","reset":{"label":"R"}})",
         "colouringButtons.group: the scene makes no UI group 'Elsewhere'"},
        {"noReset", R"("colouringButtons":{"group":"U"})", "colouringButtons.reset: missing"},
        {"buttonKey", R"("cameraButtons":{"group":"U","switchCamera":{"label":"C"},"flipHorizontal":{"label":"H"},
                         "flipVertical":{"label":"V","colour":1}})",
         "cameraButtons.flipVertical.colour: unknown key"},
        {"anchorRange", R"("colouringButtons":{"group":"U","reset":{"label":"R","anchor":[0,2]}})",
         "colouringButtons.reset.anchor: must lie in 0..1"},
        {"sizeZero", R"("colouringButtons":{"group":"U","reset":{"label":"R","size":[0,10]}})",
         "colouringButtons.reset.size[0]"},
        {"positionHuge", R"("colouringButtons":{"group":"U","reset":{"label":"R","position":[1e300,0]}})",
         "colouringButtons.reset.position[0]: is out of range"},
        {"sizeHuge", R"("colouringButtons":{"group":"U","reset":{"label":"R","size":[10,1e39]}})",
         "colouringButtons.reset.size[1]: is out of range"},
        {"positionText", R"("colouringButtons":{"group":"U","reset":{"label":"R","position":[0,"5"]}})",
         "colouringButtons.reset.position[1]: must be a finite number"},
        {"formSizeHuge", R"("colouringButtons":{"group":"U","reset":{"label":"R"}},"savedPopUp":{},
                            "account":{"group":"U","signIn":{"label":"S"},"uploadForm":{"size":[-1e300,10]}})",
         "account.uploadForm.size[0]: is out of range"},
        {"rotateSpeedHuge", R"("interaction":{"autoRotate":{"speed":-1e300}})", "interaction.autoRotate.speed: is out of range"},
        {"popUpAlone", R"("savedPopUp":{})", "savedPopUp: needs \"colouringButtons\""},
        {"popUpKey", R"("colouringButtons":{"group":"U","reset":{"label":"R"}},"savedPopUp":{"title":"x"})",
         "savedPopUp.title: unknown key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text =
            std::string(R"({"format":1,"name":"A","type":"colouring","ui":[{"name":"U"}],)") + c.controls + "}";
        try {
            (void)SceneDescription::fromJson(json::parse(text), "scene.json");
            // Does not stop the test, so the cases after an accepted one still run.
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.complaint), std::string::npos) << e.what();
        }
    }
}

// The bundled colouring scene with a data folder and secrets of the test's own.
class BundledControls : public ::testing::Test {
protected:
    // The settings, the data folder and the camera reset are in place before loadScene, so the
    // components it builds start with them. If the load fails, the test body is skipped, but
    // TearDown still runs and puts the shared state back.
    void SetUp() override {
        saved_ = Settings::global();
        Settings s;
        s.set("tracking.detectionOnWorker", false);
        s.set(ColouringSecrets::kPassPhraseKey, std::string("pass-phrase13"));
        s.set(ColouringSecrets::kSaltValueKey, std::string("salt-of-twenty-three-ch"));
        Settings::setGlobal(s);
        std::random_device rd;
        // Two random numbers keep test processes that run side by side in separate folders. The
        // folder is only named here, not created.
        folder_ = fs::temp_directory_path() / ("pagepop-controls-" + std::to_string(rd()) + std::to_string(rd()));
        AppInfo::Facts facts;
        facts.dataFolder = folder_;
        AppInfo::pin(facts);
        platform::CameraDevice::instance().reset();
        catalogue_ = SceneCatalogue::load(fs::path(PAGEPOP_SOURCE_DIR) / "assets");
        catalogue_.registerScenes(engine);
        ASSERT_TRUE(engine.loadScene("Colouring"));
    }
    void TearDown() override {
        UiScale::setReference({});
        Screen::setSize(1280, 720);
        platform::CameraDevice::instance().reset();
        AppInfo::unpin();
        Settings::setGlobal(saved_);
        // A test that saved nothing may have no folder, which remove_all accepts. With the error
        // code other failures do not throw either, so cleaning up cannot fail a test.
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    // The first object of the scene with this name, at any depth.
    SceneObject& find(const std::string& name) {
        for (SceneObject* root : engine.activeScene().rootObjects())
            if (SceneObject* o = below(*root, name)) return *o;
        throw std::runtime_error("no object " + name);
    }
    // Depth first, an object before its children, so of two objects with one name the first in
    // that order is returned.
    static SceneObject* below(SceneObject& o, const std::string& name) {
        if (o.name() == name) return &o;
        for (SceneObject* child : o.children())
            if (SceneObject* found = below(*child, name)) return found;
        return nullptr;
    }
    // Throws instead of returning null, so a wrong name or a missing component fails the test with
    // that name in the message, not with a crash.
    template <class T>
    T& in(const std::string& name) {
        T* t = find(name).getComponent<T>();
        if (!t) throw std::runtime_error(name + " has no such component");
        return *t;
    }
    // Thirty frames make a second, so frames(20) is about 0.67 s.
    void frames(int n) {
        for (int i = 0; i < n; ++i) engine.runFrame(1.0f / 30.0f);
    }

    Engine engine;
    fs::path folder_;
    SceneCatalogue catalogue_;

private:
    Settings saved_;
};

TEST_F(BundledControls, TheButtonsLieInTheGroupTheCaptureHides) {
    SceneObject& ui = find("ColouringUI");
    for (const char* name : {C::kResetName, C::kSaveName, C::kSwitchName, C::kFlipHorizontalName, C::kFlipVerticalName}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(find(name).parent(), &ui);
        EXPECT_NE(find(name).getComponent<Button>(), nullptr);
    }
    // Addresses are compared, so the manager has to hold the very components of this scene and not
    // others of the same kind.
    auto& manager = in<ColoringManager>(C::kManagerName);
    EXPECT_EQ(manager.resetBtn.get(), &in<Button>(C::kResetName));
    EXPECT_EQ(manager.saveBtn.get(), &in<Button>(C::kSaveName));
    EXPECT_EQ(manager.popUp.get(), &in<PopUpManager>(C::kPopUpName));
    ASSERT_EQ(manager.itemList.size(), 1u);
    EXPECT_EQ(manager.itemList[0].itemName, "house");
    EXPECT_EQ(manager.itemList[0].coloringObject.get(), &in<SwitchTexture>("house"));
    EXPECT_EQ(manager.itemIdDict.size(), 1u);
    ASSERT_TRUE(manager.infoText);
    EXPECT_EQ(manager.infoText->text(), "Your colouring is saved!");

    auto& pop = in<PopUpManager>(C::kPopUpName);
    ASSERT_EQ(pop.content.size(), 1u);
    // The text has to lie inside the pop-up's content object, since that is what is shown and
    // hidden with the notice.
    EXPECT_TRUE(manager.infoText->object().isWithin(*pop.content[0].get()));
    auto& sc = in<SwitchCamera>(C::kCameraName);
    EXPECT_EQ(sc.flipVerticalBtn.get(), &in<Button>(C::kFlipVerticalName));

    frames(1);
    EXPECT_FALSE(pop.object().activeSelf()) << "closed at the start";
    EXPECT_TRUE(sc.isInit);
    EXPECT_EQ(in<UiImage>(C::kFlipHorizontalName).color(), SwitchCamera::kOn);
}

// The top row on the app's default screen, left to right: the same gap between every two
// buttons, and all of them on the screen.
TEST_F(BundledControls, TheTopRowIsEvenlySpacedOnTheDefaultScreen) {
    Screen::setSize(1280, 720);
    frames(1);
    const char* row[] = {C::kResetName, C::kSaveName, AccountControls::kSignInName, C::kFlipVerticalName,
                         C::kFlipHorizontalName, C::kSwitchName};
    std::vector<Rect> rects;
    for (const char* name : row) rects.push_back(RectTransform::of(find(name)).screenRect());
    // The first gap is the measure for the others, each of which may differ from it by up to one
    // pixel. If Reset ends at 120 and Save begins at 130, the gap is 10, and every later one must
    // lie between 9 and 11.
    const float gap = rects[1].x - (rects[0].x + rects[0].width);
    EXPECT_GT(gap, 0.0f);
    for (std::size_t i = 1; i < rects.size(); ++i) {
        SCOPED_TRACE(row[i]);
        EXPECT_NEAR(rects[i].x - (rects[i - 1].x + rects[i - 1].width), gap, 1.0f) << "after " << row[i - 1];
        EXPECT_EQ(rects[i].y, rects[0].y);
    }
    EXPECT_GE(rects.front().x, 0.0f);
    EXPECT_LE(rects.back().x + rects.back().width, 1280.0f);
    EXPECT_NEAR(rects.front().x, 1280.0f - (rects.back().x + rects.back().width), 1.0f) << "the same margin at both ends";
}

// The screen takes the camera picture's size; the UI laid out for 1280 x 720 must stay whole
// and usable on the other common sizes, and a click where a button is drawn must reach it.
TEST_F(BundledControls, TheControlsFitAndAnswerWhereTheyAreDrawnOnEveryScreenSize) {
    // The fixture clears the reference after each test, so a test that wants scaling has to set it
    // itself.
    UiScale::setReference(catalogue_.uiReference());
    ASSERT_EQ(UiScale::reference(), (Vec2{1280, 720})) << "the bundled scenes name their reference size";
    const char* row[] = {C::kResetName, C::kSaveName, AccountControls::kSignInName, C::kFlipVerticalName,
                         C::kFlipHorizontalName, C::kSwitchName};
    // The result on screen, so that Reset and Save show too.
    frames(1);
    auto& st = in<SwitchTexture>("house");
    // Ready, with the confirmation time already used up: the next frame shows the result and turns
    // Reset and Save on. While they are inactive, a click at their place could not reach them.
    st.isReady = true;
    st.delay = SwitchTexture::kConfirmSeconds;
    frames(1);
    ASSERT_TRUE(find(C::kSaveName).activeSelf());
    struct Size {
        int w, h;
    };
    // The shapes differ from the reference as well as the sizes. 640 x 480 has 0.5 of its width
    // but 0.67 of its height, and 720 x 1280 has 0.56 of its width but 1.78 of its height, so a
    // scale that suits one direction need not suit the other.
    const Size sizes[] = {{640, 480}, {800, 600}, {1280, 720}, {1920, 1080}, {720, 1280}, {1080, 1920}, {1280, 1024}};
    for (const Size& s : sizes) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        Screen::setSize(s.w, s.h);
        frames(1);
        const Rect screen{0, 0, static_cast<float>(s.w), static_cast<float>(s.h)};
        std::vector<Rect> rects;
        for (const char* name : row) {
            SCOPED_TRACE(name);
            const Rect r = RectTransform::of(find(name)).screenRect();
            EXPECT_GE(r.x, 0.0f);
            EXPECT_GE(r.y, 0.0f);
            EXPECT_LE(r.x + r.width, screen.width);
            EXPECT_LE(r.y + r.height, screen.height);
            // Not shrunk past use: at least 90 x 32 pixels (a fingertip on the smallest screen).
            EXPECT_GE(r.width, 89.0f);
            // 89 and 31 leave one pixel below the intended 90 and 32 for rounding.
            EXPECT_GE(r.height, 31.0f);
            // Two rectangles overlap only if they do so in x and in y at once. The strict
            // comparisons let buttons that touch edge to edge pass, and looking at the earlier
            // ones only covers each pair once.
            for (std::size_t j = 0; j < rects.size(); ++j)
                EXPECT_FALSE(r.x < rects[j].x + rects[j].width && rects[j].x < r.x + r.width &&
                             r.y < rects[j].y + rects[j].height && rects[j].y < r.y + r.height)
                    << "overlaps " << row[j];
            rects.push_back(r);
            // The raycast must return the button's own object; anything else that catches the
            // click in front of it fails here.
            EXPECT_EQ(UiRaycast::targetAt(engine, r.center()), &find(name)) << "a click at the drawn centre";
        }
        // The pop-ups' panels (the saved notice, the upload form) whole on the screen.
        for (const char* panel : {C::kSavedPanelName, AccountControls::kFormName}) {
            SCOPED_TRACE(panel);
            const Rect r = RectTransform::of(find(panel)).screenRect();
            EXPECT_GE(r.x, 0.0f);
            EXPECT_GE(r.y, 0.0f);
            EXPECT_LE(r.x + r.width, screen.width);
            EXPECT_LE(r.y + r.height, screen.height);
        }
    }
}

// At the size the scenes were laid out for, the scaling changes nothing.
TEST_F(BundledControls, TheReferenceSizeLaysOutExactlyAsUnscaled) {
    // Measured first without a reference, then with one of 1280 x 720. No frame runs in between,
    // so screenRect() has to follow the new reference at once. Exact equality can be asked for
    // because the factor is exactly 1.
    Screen::setSize(1280, 720);
    frames(1);
    std::vector<Rect> plain;
    for (const char* name : {C::kResetName, C::kSwitchName, C::kPopUpName})
        plain.push_back(RectTransform::of(find(name)).screenRect());
    UiScale::setReference(catalogue_.uiReference());
    EXPECT_EQ(UiScale::factor(), 1.0f);
    std::size_t i = 0;
    for (const char* name : {C::kResetName, C::kSwitchName, C::kPopUpName}) {
        const Rect r = RectTransform::of(find(name)).screenRect();
        EXPECT_EQ(r.x, plain[i].x) << name;
        EXPECT_EQ(r.y, plain[i].y) << name;
        EXPECT_EQ(r.width, plain[i].width) << name;
        EXPECT_EQ(r.height, plain[i].height) << name;
        ++i;
    }
}

TEST_F(BundledControls, ResetAndSaveShowWithTheResultAndHideOnAReset) {
    frames(1);
    auto& st = in<SwitchTexture>("house");
    SceneObject& reset = find(C::kResetName);
    SceneObject& save = find(C::kSaveName);
    EXPECT_FALSE(reset.activeSelf()) << "nothing to reset or save while scanning";
    EXPECT_FALSE(save.activeSelf());
    EXPECT_TRUE(find(C::kSwitchName).activeSelf()) << "the camera buttons stay for the scan";
    // The confirmation over: the result shows, and with it the buttons.
    st.isReady = true;
    st.delay = SwitchTexture::kConfirmSeconds;
    frames(1);
    ASSERT_TRUE(st.isShow);
    EXPECT_TRUE(reset.activeSelf());
    EXPECT_TRUE(save.activeSelf());
    // No frame runs between the click and the checks, so the buttons must be hidden by the click
    // itself.
    reset.getComponent<Button>()->click();
    EXPECT_FALSE(reset.activeSelf()) << "scanning again";
    EXPECT_FALSE(save.activeSelf());
}

TEST_F(BundledControls, SavePressedAfterAColouringWritesTheFileAndTheOkButtonClosesThePopUp) {
    frames(1);
    auto& st = in<SwitchTexture>("house");
    auto colouring = std::make_shared<Texture>(512, 512);
    colouring->setPixel(5, 5, {200, 10, 10, 255});
    st.guiTexture = colouring;
    // The texture is there, but onColored has not been raised. The manager goes by the event, so
    // this click must write nothing.
    in<Button>(C::kSaveName).click();
    EXPECT_FALSE(fs::exists(folder_ / "ct" / "house")) << "nothing coloured yet";

    st.onColored.raise(st);
    in<Button>(C::kSaveName).object().setActive(true);  // as the result shows it
    in<Button>(C::kSaveName).click();
    const auto file = test::readBytes(folder_ / "ct" / "house");
    ASSERT_FALSE(file.empty());
    // The comparison is byte for byte, so the expected JPEG is made from the same texture at the
    // same quality, 75, and the secrets must be those set in the fixture.
    EXPECT_THAT(ZendaroHelper::DecryptPlaintext(file, "pass-phrase13", "salt-of-twenty-three-ch"),
                testing::ElementsAreArray(colouring->encodeToJPG(75)));
    auto& pop = in<PopUpManager>(C::kPopUpName);
    EXPECT_TRUE(pop.object().activeSelf());
    EXPECT_TRUE(pop.content[0]->activeSelf());

    // Lets the opening finish before OK is pressed; the 30 frames after it give the closing a full
    // second.
    frames(20);
    in<Button>(C::kCloseName).click();
    frames(30);
    EXPECT_FALSE(pop.object().activeSelf());
    EXPECT_FALSE(pop.content[0]->activeSelf());

    in<Button>(C::kResetName).object().setActive(true);  // as the result shows it
    in<Button>(C::kResetName).click();
    EXPECT_EQ(in<ColoringManager>(C::kManagerName).getCurrentActive(), nullptr);
}

// The saved pop-up's dimmed backdrop goes with its frame: lighter while the frame grows in or
// shrinks away, as dark as set at rest, and never dark on a frame with no pop-up on it.
TEST_F(BundledControls, ThePopUpsBackdropDimsWithItsFrameAndNeverWithoutIt) {
    frames(1);
    auto& pop = in<PopUpManager>(C::kPopUpName);
    const UiImage& backdrop = *pop.object().getComponent<UiImage>();
    SceneObject& frame = *pop.object().findChild(PopUpManager::kFrameName);
    const auto check = [&](const char* when, int frame_) {
        SCOPED_TRACE(std::string(when) + " " + std::to_string(frame_));
        // An inactive pop-up is not drawn, so the colour its backdrop was left with does not
        // matter.
        if (!pop.object().activeInHierarchy()) return;
        // 0.45 is the alpha at rest; the tiny addition allows for float rounding.
        EXPECT_LE(backdrop.color().a, 0.45f + 1e-6f);
        // It follows the frame's scale of the frame before (the bounce steps after it), so
        // on the frame the pop-up reaches nothing it is already lighter, and clear after.
        if (!frame.activeSelf()) {
            EXPECT_EQ(backdrop.color().a, 0.0f) << "dark with no pop-up";
        } else if (frame.transform().localScale().x <= 0.0f) {
            // The frame is still active but has shrunk to nothing. The backdrop may be one step
            // behind, so it only has to be below two thirds of its resting alpha.
            EXPECT_LT(backdrop.color().a, 0.3f);
        }
    };
    pop.object().setActive(true);
    pop.setContentToShow(0);
    // No frame has run since the content was chosen, so the backdrop must start lighter at once
    // and not flash dark first.
    EXPECT_LT(backdrop.color().a, 0.45f) << "the frame has only begun to grow";
    for (int i = 0; i < 20; ++i) {
        frames(1);
        check("opening", i);
    }
    EXPECT_FLOAT_EQ(backdrop.color().a, 0.45f) << "at rest";
    pop.hide();
    // Remembers whether any closing frame had an alpha strictly between 0 and 0.45. A backdrop
    // that stayed dark until the pop-up vanished could pass the checks in the loop, but it would
    // leave this false.
    bool lighter = false;
    for (int i = 0; i < 30 && pop.object().activeSelf(); ++i) {
        frames(1);
        check("closing", i);
        lighter = lighter || (backdrop.color().a > 0.0f && backdrop.color().a < 0.45f);
    }
    EXPECT_FALSE(pop.object().activeSelf());
    EXPECT_TRUE(lighter) << "faded on the way out";
}

}  // namespace
}  // namespace pagepop::app

#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "app/colouring/DontColorThis.hpp"
#include "app/colouring/ImageTrackableBehaviour.hpp"
#include "app/colouring/SwitchTexture.hpp"
#include "app/shell/ColouringScene.hpp"
#include "engine/core/AppInfo.hpp"
#include "engine/core/Settings.hpp"
#include "engine/render/Camera.hpp"
#include "engine/render/MeshFilter.hpp"
#include "engine/render/MeshRenderer.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/UiGroup.hpp"
#include "engine/ui/UiImage.hpp"
#include "platform/camera/CameraDevice.hpp"
#include "support/HeadlessRender.hpp"

namespace pagepop::test {

using namespace pagepop::app;

// Settings without a detection worker, a data folder of the test's own and an untouched
// camera device, so that no test sees what another left behind.
class ColouringTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = engine::Settings::global();
        engine::Settings s;
        s.set("tracking.detectionOnWorker", false);
        engine::Settings::setGlobal(s);
        std::random_device rd;
        folder_ = std::filesystem::temp_directory_path() / ("pagepop-colour-" + std::to_string(rd()) + std::to_string(rd()));
        engine::AppInfo::Facts facts;
        facts.dataFolder = folder_;
        engine::AppInfo::pin(facts);
        platform::CameraDevice::instance().reset();
    }
    void TearDown() override {
        platform::CameraDevice::instance().reset();
        engine::AppInfo::unpin();
        engine::Settings::setGlobal(saved_);
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }

private:
    engine::Settings saved_;
    std::filesystem::path folder_;
};

// A colouring scene in a headless render: a camera at the origin looking along +z whose
// projection maps world (X, Y, 1) exactly onto screen ((X + 1) W / 2, (Y + 1) H / 2) and
// whose background is a picture of four coloured quarters; a page "Page" with its image
// target, page mesh and SwitchTexture; a model below it with a renderer to colour ("Wall")
// and one marked DontColorThis ("Lawn"); the model root hidden while scanning; a UI group
// with a magenta patch in the bottom-left corner. The page is
// not registered with a tracker (no print master): tests set `isFound` themselves. Corners
// are configured objects the tests put anywhere on the screen with placeCorners().
struct ColouringRig {
    static constexpr engine::Color32 kWallColour{10, 200, 30, 255};
    static constexpr engine::Color32 kLawnColour{200, 200, 10, 255};
    static constexpr engine::Color32 kUiColour{250, 0, 250, 255};
    static constexpr engine::Color32 kBottomLeft{200, 40, 40, 255}, kBottomRight{40, 200, 40, 255};
    static constexpr engine::Color32 kTopLeft{40, 40, 200, 255}, kTopRight{220, 220, 220, 255};

    explicit ColouringRig(int width = 256, int height = 128, bool configuredCorners = true)
        : render(width, height), W(width), H(height) {
        engine::Engine& e = render.engine;
        engine::Camera& camera = e.createObject("ARCamera").addComponent<engine::Camera>();
        camera.setIntrinsics({W / 2.0f, H / 2.0f, W / 2.0f, H / 2.0f, W, H});
        camera.setBackground(quadrantTexture(kBottomLeft, kBottomRight, kTopLeft, kTopRight, 16));

        engine::SceneObject& ui = e.createObject("ColouringUI");
        uiGroup = &ui.addComponent<engine::UiGroup>();
        engine::SceneObject& patch = ui.createChild("Patch");
        engine::RectTransform& rt = engine::RectTransform::of(patch);
        rt.setAnchors({0, 0}, {0, 0});
        rt.setPivot({0, 0});
        rt.setSizeDelta({8, 8});
        patch.addComponent<engine::UiImage>().setColor({kUiColour.r / 255.0f, kUiColour.g / 255.0f, kUiColour.b / 255.0f, 1});

        page = &e.createObject("Page");
        trackable = &page->addComponent<ImageTrackableBehaviour>();
        trackable->targetName = "page";
        page->addComponent<engine::MeshFilter>(ColouringScene::pagePlane(0.4f, 0.3f));

        model = &page->createChild("Model");
        wall = &addPart(*model, "Wall", kWallColour, -1.0f);
        lawn = &addPart(*model, "Lawn", kLawnColour, 1.0f);
        lawn->object().addComponent<DontColorThis>();

        st = &page->addComponent<SwitchTexture>();
        st->imageTarget = page->handle();
        st->coloredObject = model->handle();
        st->hiddenObject = {model->handle()};
        st->hideUI = {uiGroup};
        st->merah = solidTexture({255, 0, 0, 255});
        st->hijau = solidTexture({0, 255, 0, 255});
        st->markerMaterial = std::make_shared<engine::Material>();
        if (configuredCorners) {
            for (auto [field, name] : {std::pair{&st->topLeft, "CornerTL"}, std::pair{&st->topRight, "CornerTR"},
                                       std::pair{&st->downLeft, "CornerDL"}, std::pair{&st->downRight, "CornerDR"}})
                *field = e.createObject(name).handle();
            placeCorners({20, 100}, {230, 110}, {30, 10}, {220, 20});
        }
    }

    // A quad with a texture of its own colour.
    engine::MeshRenderer& addPart(engine::SceneObject& parent, const char* name, engine::Color32 colour, float x) {
        engine::SceneObject& o = parent.createChild(name);
        o.transform().setLocalPosition({x, 0, 5});
        o.addComponent<engine::MeshFilter>(quadMesh(1, 1));
        return o.addComponent<engine::MeshRenderer>(std::make_shared<engine::Material>(solidTexture(colour)));
    }

    // World point that the camera shows at screen (x, y).
    [[nodiscard]] engine::Vec3 onScreen(engine::Vec2 p) const { return {2 * p.x / W - 1, 2 * p.y / H - 1, 1}; }
    void placeCorners(engine::Vec2 tl, engine::Vec2 tr, engine::Vec2 dl, engine::Vec2 dr) {
        st->topLeft->transform().setPosition(onScreen(tl));
        st->topRight->transform().setPosition(onScreen(tr));
        st->downLeft->transform().setPosition(onScreen(dl));
        st->downRight->transform().setPosition(onScreen(dr));
    }

    engine::Texture frame(float dt = 0.1f) {
        render.engine.runFrame(dt);
        return render.renderer.readFrame();
    }
    void run(int frames, float dt = 0.1f) {
        for (int i = 0; i < frames; ++i) render.engine.runFrame(dt);
    }

    [[nodiscard]] engine::SceneObject* markerPlane() const { return st->markerPlane.get(); }
    [[nodiscard]] bool markerShown() const { return markerPlane() && markerPlane()->activeSelf(); }
    [[nodiscard]] const std::shared_ptr<engine::Texture>& markerTexture() const {
        return markerPlane()->getComponent<engine::MeshRenderer>()->sharedMaterial()->mainTexture();
    }
    [[nodiscard]] static bool flipped(int direction) { return platform::CameraDevice::instance().flipped(direction); }

    HeadlessRender render;
    int W, H;
    engine::SceneObject* page = nullptr;
    engine::SceneObject* model = nullptr;
    ImageTrackableBehaviour* trackable = nullptr;
    SwitchTexture* st = nullptr;
    engine::MeshRenderer* wall = nullptr;
    engine::MeshRenderer* lawn = nullptr;
    engine::UiGroup* uiGroup = nullptr;
};

}  // namespace pagepop::test

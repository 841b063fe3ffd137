/*
 * Builds the whole upload scene in code, so that tests can go from a sign-in to a sent form
 * without a scene file. The constructor prepares the surroundings (data folder, screen size,
 * scripted pickers), and a derived test then calls useServer(), installs a client and calls
 * build(). After that capture() supplies the page to upload, openForm() shows the form and type()
 * fills its fields. The scene objects belong to the engine in the base fixture, and the rig keeps
 * plain pointers to their components.
 */
#pragma once
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "NetTest.hpp"
#include "app/account/ProfilePictureLoader.hpp"
#include "app/account/SignInInitiator.hpp"
#include "app/account/SignInTest.hpp"
#include "app/colouring/ColoringManager.hpp"
#include "app/colouring/SwitchTexture.hpp"
#include "app/net/ColoringOperator.hpp"
#include "app/animation/PopUpManager.hpp"
#include "engine/render/Screen.hpp"
#include "engine/ui/Button.hpp"
#include "engine/ui/InputField.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/TextLabel.hpp"
#include "engine/ui/UiImage.hpp"
#include "platform/picker/ScriptedPickers.hpp"

namespace pagepop::test {

using namespace pagepop::engine;
using app::ColoringManager;
using app::ColoringOperator;
using app::PopUpManager;
using app::ProfilePictureLoader;
using app::SignInInitiator;
using app::SignInTest;
using app::SwitchTexture;

// The upload road as a scene sets it up: a sign-in and its initiator; the upload pop-up
// (content 1: the form with its fields, the profile picture and the ColoringOperator); the
// colouring manager with one captured page "frog" and its own result pop-up (content 0 holds
// `infoText`); the request runner. Server settings point at `mainHost`.
class UploadFormRig : public NetTest {
protected:
    // Seconds per frame, so 50 frames make one second of engine time.
    static constexpr float kDt = 0.02f;
    static constexpr const char* kKey = "0123456789abcdef0123456789abcdef01234567";
    static constexpr const char* kOperatorEmail = "operator@events.example";
    static constexpr const char* kPassword = "pw42xy";

    UploadFormRig() {
        std::random_device rd;
        // The random number keeps test processes that run at the same time out of each other's
        // folder.
        dataFolder = std::filesystem::temp_directory_path() / ("pagepop-upload-" + std::to_string(rd()));
        engine::AppInfo::Facts f = facts(engine::Platform::Linux, "com.example.pagepop", "1.2.3", "Test Rig x86_64");
        f.dataFolder = dataFolder;
        // Replaces the facts pinned by the NetTest constructor, adding the data folder. The base
        // destructor unpins them.
        engine::AppInfo::pin(f);
        engine::Screen::setSize(1080, 1920);
        // Member initialisers run before this body, so both pickers already exist here.
        platform::GalleryPicker::setInstance(gallery);
        platform::CameraPicker::setInstance(camera);
    }
    // Runs before the NetTest destructor and before any member is destroyed, so the engine and its
    // scene still exist while the pickers are taken away.
    ~UploadFormRig() override {
        platform::GalleryPicker::setInstance(nullptr);
        platform::CameraPicker::setInstance(nullptr);
        engine::Screen::setSize(1280, 720);
        std::error_code ec;
        // The error code overload reports a failure through ec instead of throwing, which matters
        // because an exception leaving a destructor would end the test program.
        std::filesystem::remove_all(dataFolder, ec);
    }

    // Changes a copy of the global settings and puts it back, so that values set earlier are kept.
    // The NetTest destructor restores the settings saved at the start.
    void useServer(const std::string& mainHost) {
        engine::Settings s = engine::Settings::global();
        s.set("server.authKey", std::string(kKey));
        s.set("server.operatorEmail", std::string(kOperatorEmail));
        s.set("server.operatorPassword", std::string(kPassword));
        s.set("server.mainHost", mainHost);
        engine::Settings::setGlobal(s);
    }

    // Adds a pop-up with one panel for each name. The order of the names is the content index:
    // {"Notice", "Form"} makes the form content 1. setup() must come before the lookup of the
    // frame, which becomes the parent of the panels.
    static PopUpManager& popUp(engine::SceneObject& o, std::initializer_list<const char*> panels) {
        engine::RectTransform::of(o).setSizeDelta({800, 900});
        PopUpManager& p = o.addComponent<PopUpManager>();
        p.setup();
        engine::SceneObject* frame = o.findChild(PopUpManager::kFrameName);
        for (const char* name : panels) p.content.push_back(frame->createChild(name).handle());
        return p;
    }
    // An input field with its background image and a "Text" child for the label. The InputField is
    // added last, when the parts beside and below it are in place.
    engine::InputField& field(engine::SceneObject& parent, const char* name) {
        engine::SceneObject& o = parent.createChild(name);
        engine::RectTransform::of(o).setSizeDelta({400, 60});
        o.addComponent<engine::UiImage>();
        o.createChild("Text").addComponent<engine::TextLabel>();
        return o.addComponent<engine::InputField>();
    }

    // Builds the scene and runs its first frame (pop-ups close themselves).
    void build() {
        // Placed with the default name "Init", with its inactive "Canvas" child.
        handler = &placeHandler();
        engine::SceneObject& resultObject = engine.createObject("ResultPopUp");
        resultPopUp = &popUp(resultObject, {"Result"});
        infoText = &resultPopUp->content[0]->createChild("Info").addComponent<engine::TextLabel>();

        engine::SceneObject& uploadObject = engine.createObject("UploadPopUp");
        uploadPopUp = &popUp(uploadObject, {"Notice", "Form"});
        // Content 1, the second name in the list above.
        engine::SceneObject& formPanel = *uploadPopUp->content[1].get();
        formPanel.setActive(false);  // configured before its components wake up
        guestCode = &field(formPanel, "GuestCode");
        name = &field(formPanel, "Name");
        engine::SceneObject& buttonObject = formPanel.createChild("Upload");
        buttonObject.addComponent<engine::UiImage>();
        uploadButton = &buttonObject.addComponent<engine::Button>();
        uploadButton->setInteractable(false);
        engine::SceneObject& pictureObject = formPanel.createChild("Picture");
        profileView = &pictureObject.addComponent<engine::UiImage>();
        ppLoader = &formPanel.addComponent<ProfilePictureLoader>();
        ppLoader->viewImage = profileView;
        form = &formPanel.addComponent<ColoringOperator>();

        engine::SceneObject& page = engine.createObject("frog");
        frog = &page.addComponent<SwitchTexture>();
        // The component stays off, since capture() sets its texture and raises its event by hand.
        frog->setEnabled(false);
        engine::SceneObject& resetObject = engine.createObject("Reset");
        resetObject.addComponent<engine::UiImage>();
        engine::SceneObject& managerObject = engine.createObject("ColoringManager");
        // Inactive while it is being wired, so that the manager wakes up with its button, pop-up,
        // label and item list already set. The initiator below is built in the same way.
        managerObject.setActive(false);
        manager = &managerObject.addComponent<ColoringManager>();
        manager->resetBtn = &resetObject.addComponent<engine::Button>();
        manager->popUp = resultPopUp;
        manager->infoText = infoText;
        manager->itemList = {{"frog", frog}};
        managerObject.setActive(true);

        engine::SceneObject& signInObject = engine.createObject("SignIn");
        signIn = &signInObject.addComponent<SignInTest>();
        signIn->webClientId = "pagepop-test.apps.example";
        engine::SceneObject& initiatorObject = engine.createObject("Initiator");
        initiatorObject.setActive(false);
        initiator = &initiatorObject.addComponent<SignInInitiator>();
        initiator->googleSignIn = signIn;
        initiator->popUpUpload = uploadPopUp;
        initiatorObject.setActive(true);

        // The form's panel is still inactive here, so these links are in place before openForm()
        // first shows it. They come last because they need the manager and the initiator, which
        // are created after the form.
        form->uploadBtn = uploadButton;
        form->guestCodeField = guestCode;
        form->nameField = name;
        form->ppLoader = ppLoader;
        form->manager = manager;
        form->googleSignIn = initiator;
        engine.runFrame(kDt);
    }

    // The frog page coloured and captured: the manager's active page.
    void capture() {
        auto t = std::make_shared<engine::Texture>(512, 512);
        // Halving keeps 0 to 511 within a byte: pixel (511, 100) becomes 255, 50, 120. The two
        // gradients make a flipped, shifted or swapped picture differ from this one, which a plain
        // colour would not.
        for (int y = 0; y < 512; ++y)
            for (int x = 0; x < 512; ++x)
                t->setPixel(x, y, {static_cast<std::uint8_t>(x / 2), static_cast<std::uint8_t>(y / 2), 120, 255});
        frog->guiTexture = t;
        // Raised after the texture is set, so that a listener finds the finished picture.
        frog->onColored.raise(*frog);
    }
    // Opens the form as the initiator does after a sign-in.
    void openForm(const std::string& email) {
        // Set before the pop-up opens, because the form fills its guest code from this address
        // when it is shown.
        initiator->email = email;
        initiator->OpenPopUp();
        engine.runFrame(kDt);
    }
    // Types `text` into `f` and ends the edit, as a user does.
    void type(engine::InputField& f, const std::string& text) {
        // The text has to be set between the two calls, since the form reacts to the end of the
        // edit and reads the field then.
        f.activate();
        f.setText(text);
        f.deactivate();
    }

    // Set in the constructor body, removed with its contents in the destructor.
    std::filesystem::path dataFolder;
    std::shared_ptr<platform::ScriptedGalleryPicker> gallery = std::make_shared<platform::ScriptedGalleryPicker>();
    std::shared_ptr<platform::ScriptedCameraPicker> camera = std::make_shared<platform::ScriptedCameraPicker>();
    // These pointers are null until build() has run. They do not own anything: a test that
    // destroys a component must also clear the pointer to it.
    app::WWWHandler* handler = nullptr;
    PopUpManager* resultPopUp = nullptr;
    PopUpManager* uploadPopUp = nullptr;
    engine::TextLabel* infoText = nullptr;
    engine::InputField* guestCode = nullptr;
    engine::InputField* name = nullptr;
    engine::Button* uploadButton = nullptr;
    engine::UiImage* profileView = nullptr;
    app::ProfilePictureLoader* ppLoader = nullptr;
    app::ColoringOperator* form = nullptr;
    app::SwitchTexture* frog = nullptr;
    app::ColoringManager* manager = nullptr;
    app::SignInTest* signIn = nullptr;
    app::SignInInitiator* initiator = nullptr;
};

}  // namespace pagepop::test

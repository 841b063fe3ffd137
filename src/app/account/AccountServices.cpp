/*
 * Builds the sign-in, gallery and camera services and registers each as the shared instance that
 * components later fetch through its static accessor. Both pickers receive the engine's work
 * queue, and sign-in and camera also take the settings. Install has to run before the components
 * that use these services start.
 */
#include "app/account/AccountServices.hpp"

#include <memory>

#include "engine/core/Engine.hpp"
#include "platform/picker/CameraPicker.hpp"
#include "platform/picker/DesktopGalleryPicker.hpp"
#include "platform/picker/GalleryPicker.hpp"
#include "platform/picker/PictureFolderChooser.hpp"
#include "platform/picker/WebcamCameraPicker.hpp"
#include "platform/signin/AccountSignIn.hpp"
#include "platform/signin/OidcSignIn.hpp"

namespace pagepop::app {

using namespace pagepop::engine;

std::string AccountServices::webClientId(const Settings& settings) {
    return settings.stringOr("signin.webClientId", {}, "PAGEPOP_SIGNIN_WEB_CLIENT_ID");
}

void AccountServices::install(const Settings& settings, Engine& engine) {
    // The options are read before anything is registered, so a throw for an unusable value leaves
    // all three services as they were.
    platform::AccountSignIn::setDefaultInstance(
        std::make_shared<platform::OidcSignIn>(platform::OidcSignIn::optionsFrom(settings)));

    platform::DesktopGalleryPicker::Options gallery;
    gallery.mainQueue = engine.workQueue();
    // Looks the engine up when the chooser opens instead of capturing the reference passed to
    // install.
    gallery.ownChooser = [](const std::filesystem::path& folder, platform::PathCallback done) {
        platform::PictureFolderChooser::open(Engine::current(), folder, std::move(done));
    };
    platform::GalleryPicker::setInstance(std::make_shared<platform::DesktopGalleryPicker>(std::move(gallery)));

    platform::WebcamCameraPicker::Options camera;
    camera.mainQueue = engine.workQueue();
    camera.settings = settings;
    platform::CameraPicker::setInstance(std::make_shared<platform::WebcamCameraPicker>(std::move(camera)));
}

}  // namespace pagepop::app

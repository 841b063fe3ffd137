#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shell/ColouringControls.hpp"
#include "engine/core/JsonFields.hpp"
#include "engine/core/Scene.hpp"
#include "engine/ui/UiGroup.hpp"

namespace pagepop::app {

// The sign-in and the upload form of the colouring scene, as its data file's "account" block
// describes them:
//   "group":      the UI group of the sign-in button (hidden by the capture with the others);
//   "signIn":     the sign-in button (SignInTest, "signin.webClientId" from the settings);
//   "uploadForm": the upload form, content 1 of a pop-up of its own, drawn under the saved
//                 pop-up, whose content 0 shows the upload's result over it: the locked guest
//                 code, the name, the profile picture with its gallery and camera buttons,
//                 the upload and close buttons.
// Texts: "title", "guestCode", "name" (placeholders), "upload", "gallery", "camera", "close";
// "size": [w, h]. It needs "colouringButtons" and "savedPopUp" (both pop-ups end up under one
// root, "PopUps", the saved one last). A kiosk's device-code panel
// (address, code, QR code) comes with it.
struct AccountControls {
    static constexpr const char* kSignInName = "SignInButton";
    static constexpr const char* kSignInObject = "GoogleSignIn";
    static constexpr const char* kPopUpsName = "PopUps";
    static constexpr const char* kUploadPopUpName = "UploadPopUp";
    static constexpr const char* kFormName = "UploadForm";
    static constexpr const char* kGuestCodeName = "GuestCodeField";
    static constexpr const char* kNameName = "NameField";
    static constexpr const char* kPictureName = "ProfilePicture";
    static constexpr const char* kGalleryName = "GalleryButton";
    static constexpr const char* kCameraName = "CameraButton";
    static constexpr const char* kUploadName = "UploadButton";
    static constexpr const char* kCloseName = "UploadCloseButton";
    static constexpr const char* kDeviceCodeRoot = "AccountUI";

    struct Texts {
        std::string title = "Send your colouring";
        std::string guestCode = "E-mail";
        std::string name = "Your name";
        std::string upload = "Upload";
        std::string gallery = "Picture";
        std::string camera = "Photo";
        std::string close = "Close";
    };

    std::string group;
    ColouringControls::ButtonSpec signIn;
    Texts texts;
    engine::Vec2 size{760.0f, 480.0f};

    // The block at "account" of the scene file `j`, if any; fails through `r` on a bad field,
    // a group `groups` does not hold, or without the controls it builds on.
    [[nodiscard]] static std::optional<AccountControls> fromJson(const engine::JsonFields& r, const nlohmann::json& j,
                                                                 const std::vector<std::string>& groups,
                                                                 const ColouringControls& controls);

    // Makes them in `scene`, after ColouringControls::build.
    void build(engine::Scene& scene, const std::map<std::string, engine::Handle<engine::UiGroup>, std::less<>>& groups) const;
};

}  // namespace pagepop::app

#pragma once
#include <string>

#include "app/account/ProfilePictureLoader.hpp"
#include "app/account/SignInInitiator.hpp"
#include "app/colouring/ColoringManager.hpp"
#include "engine/core/Component.hpp"
#include "engine/core/Handle.hpp"
#include "engine/ui/Button.hpp"
#include "engine/ui/InputField.hpp"

namespace pagepop::app {

// The upload form: shows the signed-in e-mail as the locked guest code, takes a name and an
// optional profile picture, and sends the active page's colouring to the event server
// through the operator upload. When the server has answered it closes the pop-up and opens
// it again on the result panel (content 0) with "Upload Succes!" or "Upload Failed!"; with
// no captured page to send it says kNothingCaptured there and sends nothing.
class ColoringOperator : public engine::Component {
public:
    static constexpr const char* kUploadSuccess = "Upload Succes!";
    static constexpr const char* kUploadFailed = "Upload Failed!";
    static constexpr const char* kNothingCaptured = "Scan a page first, then upload it.";

    // ---- scene configuration, in this order ----
    engine::Handle<engine::Button> uploadBtn;
    engine::Handle<engine::InputField> guestCodeField;
    engine::Handle<engine::InputField> nameField;
    engine::Handle<ProfilePictureLoader> ppLoader;
    engine::Handle<ColoringManager> manager;
    engine::Handle<SignInInitiator> googleSignIn;

    // Upload button: sends the upload.
    void uploadTexture();
    // The upload's callback: the response or failure text and the success flag.
    void uploadTextureCallback(const std::string& results, bool isSuccess);
    // End of editing of the guest code and of the name; `value` is not read.
    void onGuestCodeEdit(const std::string& value);
    void onNameEdit(const std::string& value);
    // True when `s` consists of space characters (code 32) only; true for the empty text.
    [[nodiscard]] static bool ConsistsOfWhiteSpace(const std::string& s);

protected:
    void onCreate() override;
    void onEnable() override;
    void onDisable() override;
    void onStart() override;

private:
    // The text on the result panel, opened once the form's pop-up has closed.
    void showResult(const std::string& message);
    engine::Routine resultRoutine();
    [[nodiscard]] bool neitherBlank() const;
};

}  // namespace pagepop::app

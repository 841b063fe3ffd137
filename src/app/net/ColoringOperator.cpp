/*
 * Runs the upload form from filling in the guest code to showing the outcome. onStart() wires the
 * button and both text fields to the methods here; uploadTexture() takes the manager's active page
 * and hands its bytes to ServerAccess; the answer comes back to uploadTextureCallback(), which
 * goes through showResult() to resultRoutine(). Events and answers hold a handle to the form, not
 * a pointer, so one that arrives after the form is gone does nothing.
 */
#include "app/net/ColoringOperator.hpp"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "app/net/RequestOutcome.hpp"
#include "app/net/ServerAccess.hpp"
#include "engine/core/Log.hpp"
#include "engine/core/SceneObject.hpp"

namespace pagepop::app {

using namespace pagepop::engine;

namespace {

// Resolves a handle that has to be set. One that yields no object ends in a logic_error naming the
// owner and the field, so callers use the reference without a check of their own.
template <class T>
T& required(const Handle<T>& h, const Component& owner, const char* field) {
    T* t = h.get();
    if (!t) throw std::logic_error(owner.describe() + " has no " + field);
    return *t;
}

}  // namespace

void ColoringOperator::onCreate() { registerOperation("uploadTexture", [this] { uploadTexture(); }); }

void ColoringOperator::onEnable() {
    InputField& guestCode = required(guestCodeField, *this, "guestCodeField");
    const SignInInitiator* initiator = googleSignIn.get();
    // Without an initiator or an e-mail the field is emptied and still locked; neitherBlank() then
    // keeps the button off at the next edit.
    guestCode.setText(initiator && initiator->email ? *initiator->email : std::string());
    guestCode.setInteractable(false);
}

void ColoringOperator::onDisable() {
    // A missing field is passed over here instead of going through required(), so disabling the
    // form does not throw over it.
    if (InputField* guestCode = guestCodeField.get()) {
        guestCode->setText({});
        guestCode->setInteractable(true);
    }
}

void ColoringOperator::onStart() {
    // The button and the fields may outlive this form.
    const Handle<ColoringOperator> self(this);
    required(uploadBtn, *this, "uploadBtn").onClick.subscribe([self] {
        if (ColoringOperator* form = self.get()) form->uploadTexture();
    });
    required(guestCodeField, *this, "guestCodeField").onEndEdit.subscribe([self](const std::string& v) {
        if (ColoringOperator* form = self.get()) form->onGuestCodeEdit(v);
    });
    required(nameField, *this, "nameField").onEndEdit.subscribe([self](const std::string& v) {
        if (ColoringOperator* form = self.get()) form->onNameEdit(v);
    });
}

bool ColoringOperator::ConsistsOfWhiteSpace(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c == ' '; });
}

// Reads both fields afresh, so an edit of either one gives the same answer whichever handler asks.
bool ColoringOperator::neitherBlank() const {
    return !ConsistsOfWhiteSpace(required(guestCodeField, *this, "guestCodeField").text()) &&
           !ConsistsOfWhiteSpace(required(nameField, *this, "nameField").text());
}

void ColoringOperator::onNameEdit(const std::string& /*value*/) {
    required(uploadBtn, *this, "uploadBtn").setInteractable(neitherBlank());
}

void ColoringOperator::onGuestCodeEdit(const std::string& /*value*/) {
    // Upper-casing leaves spaces as they are and makes none, so the answer taken before it still
    // holds for the new text.
    const bool ready = neitherBlank();
    InputField& guestCode = required(guestCodeField, *this, "guestCodeField");
    std::string upper = guestCode.text();
    // Byte-wise: ASCII letters change, every other byte (UTF-8 included) stays as it is.
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) {
        return c < 0x80 ? static_cast<char>(std::toupper(c)) : static_cast<char>(c);
    });
    guestCode.setText(std::move(upper));
    required(uploadBtn, *this, "uploadBtn").setInteractable(ready);
}

void ColoringOperator::uploadTexture() {
    ColoringManager& m = required(manager, *this, "manager");
    // The form can be opened before any page was scanned: say so rather than fail quietly.
    SwitchTexture* active = m.currentActive.get();
    if (!active || !active->guiTexture) {
        Log::info(describe() + ": nothing captured to upload");
        showResult(kNothingCaptured);
        return;
    }
    // The handle itself is the key, and the value found becomes the form's event_id.
    const auto id = m.itemIdDict.find(m.currentActive);
    if (id == m.itemIdDict.end())
        throw std::logic_error(describe() + ": the active page is not registered with the colouring manager");
    const std::string eventId = id->second;
    const std::string guestCode = required(guestCodeField, *this, "guestCodeField").text();
    const std::string name = required(nameField, *this, "nameField").text();

    std::shared_ptr<Texture> profile;
    // The picture is optional: with no loader or no picture, profilePng stays unset and the upload
    // form gets no profile_picture file.
    if (ProfilePictureLoader* loader = ppLoader.get()) profile = loader->getProfilePicture();
    std::optional<std::vector<std::uint8_t>> profilePng;
    if (profile) profilePng = profile->encodeToPNG();
    const std::vector<std::uint8_t> texturePng = active->guiTexture->encodeToPNG();

    // Only a view into profilePng, which therefore has to stay alive until the call below has
    // built its form.
    std::optional<std::span<const std::uint8_t>> profileBytes;
    if (profilePng) profileBytes = std::span<const std::uint8_t>(*profilePng);
    Handle<ColoringOperator> self(this);
    ServerAccess::UploadTextureAsOperator(
        eventId, guestCode, name, profileBytes, texturePng,
        [self](const std::string& results, bool isSuccess) {
            if (ColoringOperator* target = self.get()) target->uploadTextureCallback(results, isSuccess);
        },
        object());
}

// A failure is logged as an error line, so while ErrorLogCollector's hook is installed it also
// becomes a report. The user sees only the fixed message, not the server's text.
void ColoringOperator::uploadTextureCallback(const std::string& results, bool isSuccess) {
    std::string message = kUploadSuccess;
    if (!isSuccess) {
        // A refused body can be large and can name the server, like the runner's own lines.
        Log::error(withoutHosts(boundedText(results), ServerAccess::operatorUploadUrl()));
        message = kUploadFailed;
    }
    if (ProfilePictureLoader* loader = ppLoader.get()) loader->clear();
    showResult(message);
}

void ColoringOperator::showResult(const std::string& message) {
    ColoringManager& m = required(manager, *this, "manager");
    required(m.infoText, m, "infoText").setText(message);
    // Closing a pop-up that is closed already would start its closing routine on an inactive
    // object, which only logs an error.
    PopUpManager& popUp = required(m.popUp, m, "popUp");
    if (popUp.object().activeSelf()) popUp.hide();
    // hide() may need several frames to finish, so reopening is left to a routine and the text set
    // above waits in the panel until then.
    startRoutine(resultRoutine());
}

// Goes on without waiting when the pop-up is closed already. The handle is tested on every round
// and once more after the loop, because the pop-up can be destroyed during a wait.
Routine ColoringOperator::resultRoutine() {
    Handle<PopUpManager> popUp = required(manager, *this, "manager").popUp;
    while (popUp && popUp->object().activeSelf()) co_await nextFrame();
    if (PopUpManager* p = popUp.get()) {
        p->object().setActive(true);
        p->setContentToShow(0);
    }
}

}  // namespace pagepop::app

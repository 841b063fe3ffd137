/*
 * Turns the "account" block of a scene file into the sign-in button, the upload form in its own
 * pop-up and the device-code panel. fromJson checks the block and fills in an AccountControls, and
 * build later creates the objects and connects them through handles and operations bound by name.
 * build relies on the saved pop-up, the colouring manager and the UI group being in the scene
 * already, and throws std::logic_error otherwise. Objects whose components need wiring are kept
 * inactive until their fields are set.
 */
#include "app/shell/AccountControls.hpp"

#include <stdexcept>

#include "app/account/AccountServices.hpp"
#include "app/account/DeviceCodePanel.hpp"
#include "app/account/ProfilePictureLoader.hpp"
#include "app/account/SignInInitiator.hpp"
#include "app/account/SignInTest.hpp"
#include "app/colouring/ColoringManager.hpp"
#include "app/net/ColoringOperator.hpp"
#include "app/animation/PopUpManager.hpp"
#include "app/shell/PopUpBackdrop.hpp"
#include "engine/core/Settings.hpp"
#include "engine/core/SceneObject.hpp"
#include "engine/ui/Button.hpp"
#include "engine/ui/InputField.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/TextLabel.hpp"
#include "engine/ui/UiImage.hpp"

namespace pagepop::app {

using namespace pagepop::engine;

namespace {

using nlohmann::json;

constexpr Color kFieldColour{0.93f, 0.93f, 0.96f, 1.0f};
constexpr Color kInk{0.10f, 0.10f, 0.16f, 1.0f};
constexpr Color kHint{0.45f, 0.45f, 0.52f, 1.0f};

// One point serves as both anchors and the pivot, so the position is the offset between the same
// corner of the object and its parent, and the size is absolute. Anchor {1, 1} with position {-24,
// -96} puts the top right corner 24 left of and 96 below the parent's.
RectTransform& place(SceneObject& o, Vec2 anchor, Vec2 position, Vec2 size) {
    RectTransform& r = RectTransform::of(o);
    r.setAnchors(anchor, anchor);
    r.setPivot(anchor);
    r.setAnchoredPosition(position);
    r.setSizeDelta(size);
    return r;
}

// A text field: a light box with its text label and a placeholder, both inset.
InputField& makeField(SceneObject& parent, const char* name, const std::string& placeholder, Vec2 position, Vec2 size) {
    SceneObject& o = parent.createChild(name);
    place(o, {0, 1}, position, size);
    o.addComponent<UiImage>().setColor(kFieldColour);
    InputField& field = o.addComponent<InputField>();
    auto inset = [&](const char* child, const std::string& text, Color colour) -> TextLabel& {
        SceneObject& c = o.createChild(child);
        RectTransform& r = RectTransform::of(c);
        r.setAnchors({0, 0}, {1, 1});
        // The anchors stretch over the whole box, so this is a difference and not a size: in a
        // field 480 wide the label is 456 wide, at the full height.
        r.setSizeDelta({-24, 0});
        TextLabel& l = c.addComponent<TextLabel>();
        l.setText(text);
        l.setFontSize(28);
        l.setAlignment(TextAnchor::MiddleLeft);
        l.setColor(colour);
        // Neither label takes the pointer, so a press on the text reaches the field's box behind
        // it.
        l.setRaycastTarget(false);
        return l;
    };
    TextLabel& text = inset("Text", "", kInk);
    TextLabel& hint = inset("Placeholder", placeholder, kHint);
    field.setTextLabel(&text);
    field.setPlaceholder(&hint);
    return field;
}

ColouringControls::ButtonSpec at(std::string label, Vec2 anchor, Vec2 position, Vec2 size) {
    ColouringControls::ButtonSpec b;
    b.label = std::move(label);
    b.anchor = anchor;
    b.position = position;
    b.size = size;
    return b;
}

}  // namespace

std::optional<AccountControls> AccountControls::fromJson(const JsonFields& r, const json& j,
                                                         const std::vector<std::string>& groups,
                                                         const ColouringControls& controls) {
    const auto it = j.find("account");
    // A scene without the block is valid and simply gets no account controls; a block of the wrong
    // type fails instead.
    if (it == j.end()) return std::nullopt;
    const json& a = *it;
    // The lines after each r.fail call count on it not returning, here because the lookups that
    // follow need an object.
    if (!a.is_object()) r.fail("account", "must be an object");
    r.onlyKeys(a, "account", {"group", "signIn", "uploadForm"});
    if (!controls.colouringButtons || !controls.savedPopUp)
        r.fail("account", "needs \"colouringButtons\" and \"savedPopUp\" (the upload form lives in the saved pop-up)");
    AccountControls c;
    c.group = r.text(r.required(a, "account", "group"), "account.group");
    // Caught while the file is read, so that a misspelt group is reported against its field rather
    // than as a logic error in build.
    if (std::find(groups.begin(), groups.end(), c.group) == groups.end())
        r.fail("account.group", "the scene makes no UI group '" + c.group + "'");
    c.signIn = ColouringControls::buttonFromJson(r, a, "account", "signIn");
    if (const auto f = a.find("uploadForm"); f != a.end()) {
        if (!f->is_object()) r.fail("account.uploadForm", "must be an object");
        r.onlyKeys(*f, "account.uploadForm", {"title", "guestCode", "name", "upload", "gallery", "camera", "close", "size"});
        // A missing key leaves `out` untouched, so the default from Texts stands; the same goes
        // for a missing "uploadForm" block as a whole.
        auto text = [&](const char* key, std::string& out) {
            if (const auto t = f->find(key); t != f->end()) out = r.text(*t, JsonFields::join("account.uploadForm", key));
        };
        text("title", c.texts.title);
        text("guestCode", c.texts.guestCode);
        text("name", c.texts.name);
        text("upload", c.texts.upload);
        text("gallery", c.texts.gallery);
        text("camera", c.texts.camera);
        text("close", c.texts.close);
        if (const auto s = f->find("size"); s != f->end()) {
            if (!s->is_array() || s->size() != 2) r.fail("account.uploadForm.size", "must be a list of 2 numbers");
            c.size = {r.positiveFloat((*s)[0], "account.uploadForm.size[0]"),
                      r.positiveFloat((*s)[1], "account.uploadForm.size[1]")};
        }
    }
    return c;
}

void AccountControls::build(Scene& scene, const std::map<std::string, Handle<UiGroup>, std::less<>>& groups) const {
    SceneObject* popObject = scene.find(ColouringControls::kPopUpName);
    SceneObject* managerObject = scene.find(ColouringControls::kManagerName);
    PopUpManager* pop = popObject ? popObject->getComponent<PopUpManager>() : nullptr;
    ColoringManager* manager = managerObject ? managerObject->getComponent<ColoringManager>() : nullptr;
    // fromJson has already required both controls in the data, so this fires when build runs
    // before ColouringControls::build has made them.
    if (!pop || !manager) throw std::logic_error("the account controls need the saved pop-up and the colouring manager");
    const auto g = groups.find(group);
    if (g == groups.end() || !g->second) throw std::logic_error("the colouring scene has no UI group '" + group + "'");

    // The upload form's own pop-up (content 1 the form; content 0 stays empty), drawn under
    // the saved pop-up, which shows the upload's result over the form.
    SceneObject& pops = scene.createObject(kPopUpsName);
    RectTransform& popsRect = RectTransform::of(pops);
    popsRect.setAnchors({0, 0}, {1, 1});
    popsRect.setSizeDelta({0, 0});
    SceneObject& uploadObject = pops.createChild(kUploadPopUpName);
    RectTransform& uploadRect = RectTransform::of(uploadObject);
    uploadRect.setAnchors({0, 0}, {1, 1});
    uploadRect.setSizeDelta({0, 0});
    uploadObject.addComponent<UiImage>().setColor({0.0f, 0.0f, 0.0f, 0.45f});  // modal: takes the pointer
    PopUpManager& uploadPop = uploadObject.addComponent<PopUpManager>();
    uploadPop.setup();
    uploadObject.addComponent<PopUpBackdrop>();
    // Moved in after uploadObject was created, which makes it the later child and so the one drawn
    // on top. Swapping the two would hide the upload's result behind the form.
    popObject->setParent(&pops);

    // The sign-in and what reacts to it, configured before they are enabled.
    SceneObject& signInObject = scene.createObject(kSignInObject);
    signInObject.setActive(false);
    SignInTest& signInTest = signInObject.addComponent<SignInTest>();
    signInTest.webClientId = AccountServices::webClientId(Settings::global());
    signInTest.signOutOnFinished = true;  // the e-mail is all the app keeps
    SignInInitiator& initiator = signInObject.addComponent<SignInInitiator>();
    initiator.googleSignIn = signInTest;
    initiator.popUpUpload = uploadPop;
    signInObject.setActive(true);
    // The operation is found by its name, so this string has to match what SignInTest offers; the
    // same holds for the picture and close buttons below.
    ColouringControls::makeButton(g->second->object(), kSignInName, signIn).bindOperation(signInTest, "SignIn");

    SceneObject* frame = uploadObject.findChild(PopUpManager::kFrameName);
    if (!frame) throw std::logic_error("the upload pop-up has no frame");
    // An empty object of size 0 that only takes up index 0 of the pop-up's contents, so that the
    // form gets index 1.
    SceneObject& unused = frame->createChild("UploadUnused");
    RectTransform::of(unused).setSizeDelta({0, 0});
    SceneObject& form = frame->createChild(kFormName);
    // Kept inactive while its components are added, so that the picture loader and the operator
    // are not enabled before their handles are set.
    form.setActive(false);
    RectTransform::of(form).setSizeDelta(size);
    form.addComponent<UiImage>().setColor({0.99f, 0.97f, 0.90f, 1.0f});
    SceneObject& title = form.createChild("TitleArea");
    place(title, {0.5f, 1}, {0, -16}, {size.x - 48, 56});
    ColouringControls::makeLabel(title, "Title", texts.title, 34);

    // Takes off the two side margins of 24, then the picture's 200 and a gap of 32. At the default
    // width of 760 that gives 480: the fields run from 24 to 504 and the picture starts at 536. A
    // change to the picture's size must be made here too.
    const float fieldWidth = size.x - 48 - 232;
    InputField& guestCode = makeField(form, kGuestCodeName, texts.guestCode, {24, -96}, {fieldWidth, 64});
    // The first field ends at 96 + 64 = 160 below the top edge, so starting at 184 leaves a gap of
    // 24.
    InputField& name = makeField(form, kNameName, texts.name, {24, -184}, {fieldWidth, 64});

    SceneObject& picture = form.createChild(kPictureName);
    place(picture, {1, 1}, {-24, -96}, {200, 200});
    UiImage& pictureImage = picture.addComponent<UiImage>();
    pictureImage.setColor(Color::white());  // a photo shows in its own colours
    pictureImage.setPreserveAspect(true);
    pictureImage.setRaycastTarget(false);
    ProfilePictureLoader& pp = form.addComponent<ProfilePictureLoader>();
    pp.viewImage = pictureImage;
    // Taken while the image has not yet been given a photo, so the loader holds the view from
    // before any pick.
    pp.defaultView = pictureImage.sprite();
    // The picture ends 296 below the top, so the two buttons sit 12 under it. From the right edge
    // the camera button covers 24 to 120 and this one 124 to 220, just inside the picture's width.
    ColouringControls::makeButton(form, kGalleryName, at(texts.gallery, {1, 1}, {-124, -308}, {96, 56}))
        .bindOperation(pp, "pickImageFromGallery");
    ColouringControls::makeButton(form, kCameraName, at(texts.camera, {1, 1}, {-24, -308}, {96, 56}))
        .bindOperation(pp, "pickImageFromCamera");

    // No operation is bound here, unlike the other buttons; the ColoringOperator below is handed
    // the button instead.
    Button& upload = ColouringControls::makeButton(form, kUploadName, at(texts.upload, {0, 0}, {24, 24}, {220, 64}));
    upload.setInteractable(false);  // the blank test turns it on
    ColouringControls::makeButton(form, kCloseName, at(texts.close, {1, 0}, {-24, 24}, {220, 64}))
        .bindOperation(uploadPop, "hide");

    // Sits on the form itself, so it becomes active together with it. The manager pointer was
    // checked at the top of build.
    ColoringOperator& op = form.addComponent<ColoringOperator>();
    op.uploadBtn = upload;
    op.guestCodeField = guestCode;
    op.nameField = name;
    op.ppLoader = pp;
    op.manager = manager;
    op.googleSignIn = initiator;
    // The position in this list is the content index, so the form has to stay second.
    uploadPop.content = {unused.handle(), form.handle()};
    form.setActive(true);  // the pop-up closes its contents before its first frame

    // For kiosks: the address and code of a sign-in that waits for a phone, over everything.
    SceneObject& accountUi = scene.createObject(kDeviceCodeRoot);
    RectTransform& whole = RectTransform::of(accountUi);
    whole.setAnchors({0, 0}, {1, 1});
    whole.setSizeDelta({0, 0});
    DeviceCodePanel::build(accountUi);
}

}  // namespace pagepop::app

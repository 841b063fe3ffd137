/*
 * Reads the control blocks of a colouring scene's JSON into checked specs, and later makes UI
 * objects from those specs. fromJson runs first and reports a bad field through the JsonFields
 * reader under its path; build then works from the stored specs alone and finds the groups by name
 * among those made in the scene. The pop-up is built before the ColoringManager, which takes
 * pointers to it and to its message label. Blocks absent from the data leave their optional empty,
 * and build skips them.
 */
#include "app/shell/ColouringControls.hpp"

#include "app/colouring/SwitchTexture.hpp"

#include <algorithm>
#include <stdexcept>

#include "app/colouring/ColoringManager.hpp"
#include "app/colouring/SwitchCamera.hpp"
#include "app/animation/PopUpManager.hpp"
#include "app/shell/PopUpBackdrop.hpp"
#include "engine/core/SceneObject.hpp"
#include "engine/ui/Button.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/TextLabel.hpp"
#include "engine/ui/UiImage.hpp"

namespace pagepop::app {

using namespace pagepop::engine;
namespace {

using nlohmann::json;

constexpr Color kInk{0.10f, 0.10f, 0.16f, 1.0f};
constexpr Color kPaper{0.99f, 0.97f, 0.90f, 1.0f};
// The alpha is used twice in build, for the backdrop's image and for PopUpBackdrop, so both follow
// this one constant.
constexpr Color kBackdrop{0.0f, 0.0f, 0.0f, 0.45f};

// Takes exactly two numbers, of either sign, since positions use it too. The indexing relies on
// r.fail not returning; an error in the second number is reported as, say,
// "colouringButtons.reset.position[1]".
Vec2 vec2(const JsonFields& r, const json& v, const std::string& field) {
    if (!v.is_array() || v.size() != 2) r.fail(field, "must be a list of 2 numbers");
    return {r.floating(v[0], field + "[0]"), r.floating(v[1], field + "[1]")};
}

// The same shape as vec2, but each number goes through positiveFloat, because these are widths and
// heights.
Vec2 size2(const JsonFields& r, const json& v, const std::string& field) {
    if (!v.is_array() || v.size() != 2) r.fail(field, "must be a list of 2 numbers");
    return {r.positiveFloat(v[0], field + "[0]"), r.positiveFloat(v[1], field + "[1]")};
}

// Only an absent key gives the fallback. A key that is present goes through r.text whatever its
// value, so a wrong type is not taken for "left out".
std::string optionalText(const JsonFields& r, const json& o, const std::string& field, const char* key, std::string fallback) {
    const auto it = o.find(key);
    return it == o.end() ? fallback : r.text(*it, JsonFields::join(field, key));
}

}  // namespace

// Only the label is required; the other fields keep the defaults of ButtonSpec. {"label": "Reset"}
// alone gives a 180 x 72 button in the group's top left corner, from the default anchor (0, 1).
ColouringControls::ButtonSpec ColouringControls::buttonFromJson(const JsonFields& r, const json& parent,
                                                                const std::string& parentField, const char* key) {
    const std::string field = JsonFields::join(parentField, key);
    const json& b = r.required(parent, parentField, key);
    if (!b.is_object()) r.fail(field, "must be a button");
    r.onlyKeys(b, field, {"label", "anchor", "position", "size"});
    ColouringControls::ButtonSpec spec;
    spec.label = r.text(r.required(b, field, "label"), JsonFields::join(field, "label"));
    if (const auto a = b.find("anchor"); a != b.end()) {
        spec.anchor = vec2(r, *a, JsonFields::join(field, "anchor"));
        // Both ends are allowed. makeButton uses the anchor as the pivot too, so within 0..1 and
        // at position (0, 0) a button no larger than its group lies wholly inside it.
        if (spec.anchor.x < 0 || spec.anchor.x > 1 || spec.anchor.y < 0 || spec.anchor.y > 1)
            r.fail(JsonFields::join(field, "anchor"), "must lie in 0..1");
    }
    if (const auto p = b.find("position"); p != b.end()) spec.position = vec2(r, *p, JsonFields::join(field, "position"));
    if (const auto s = b.find("size"); s != b.end()) spec.size = size2(r, *s, JsonFields::join(field, "size"));
    return spec;
}

namespace {

// Checks the name while the file is being read, so a misspelt group is reported with its field and
// not as the logic_error of groupObject during build.
std::string groupOf(const JsonFields& r, const json& o, const std::string& field, const std::vector<std::string>& groups) {
    std::string name = r.text(r.required(o, field, "group"), JsonFields::join(field, "group"));
    if (std::find(groups.begin(), groups.end(), name) == groups.end())
        r.fail(JsonFields::join(field, "group"), "the scene makes no UI group '" + name + "'");
    return name;
}

// Null means the block is absent. Otherwise the pointer leads into `j` and must not be kept longer
// than `j` lives.
const json* block(const JsonFields& r, const json& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end()) return nullptr;
    if (!it->is_object()) r.fail(key, "must be an object");
    return &*it;
}

// groupOf has already checked the name against the data, so failing here means that the map given
// to build does not match the names given to fromJson, or that the group no longer exists. That is
// a fault of the calling code, hence logic_error.
SceneObject& groupObject(const std::map<std::string, Handle<UiGroup>, std::less<>>& groups, const std::string& name) {
    const auto it = groups.find(name);
    UiGroup* g = it == groups.end() ? nullptr : it->second.get();
    if (!g) throw std::logic_error("the colouring scene has no UI group '" + name + "'");
    return g->object();
}

}  // namespace

TextLabel& ColouringControls::makeLabel(SceneObject& parent, const std::string& name, const std::string& text,
                                        float fontSize) {
    SceneObject& o = parent.createChild(name);
    RectTransform& rect = RectTransform::of(o);
    rect.setAnchors({0, 0}, {1, 1});
    // With the anchors at opposite corners the size delta is added to the parent's size, so zero
    // makes the label follow the parent exactly.
    rect.setSizeDelta({0, 0});
    TextLabel& l = o.addComponent<TextLabel>();
    l.setText(text);
    l.setFontSize(fontSize);
    l.setAlignment(TextAnchor::MiddleCenter);
    l.setWrap(true);
    l.setColor(kInk);
    return l;
}

Button& ColouringControls::makeButton(SceneObject& parent, const std::string& name, const ButtonSpec& spec) {
    SceneObject& o = parent.createChild(name);
    RectTransform& rect = RectTransform::of(o);
    // Both anchors are the same point, so the size delta is the button's size in pixels. With the
    // pivot at the same fraction, anchor (0.5, 0) and position (0, 24) put the bottom edge 24
    // pixels above the middle of the parent's bottom edge.
    rect.setAnchors(spec.anchor, spec.anchor);
    rect.setPivot(spec.anchor);
    rect.setAnchoredPosition(spec.position);
    rect.setSizeDelta(spec.size);
    o.addComponent<UiImage>().setColor(Color::white());
    Button& b = o.addComponent<Button>();
    // The text is 0.45 of the button's height, at most 30: a height of 72 would give 32.4 and is
    // held at 30, a height of 40 gives 18. The label covers the whole button, so it is no raycast
    // target and leaves the pointer to the button.
    makeLabel(o, "Label", spec.label, std::min(30.0f, spec.size.y * 0.45f)).setRaycastTarget(false);
    return b;
}

ColouringControls ColouringControls::fromJson(const JsonFields& r, const json& j, const std::vector<std::string>& groups) {
    ColouringControls c;
    if (const json* b = block(r, j, "colouringButtons")) {
        // A key outside this list is refused, so a misspelt optional key cannot pass for an absent
        // one.
        r.onlyKeys(*b, "colouringButtons", {"group", "reset", "save", "showWithResult"});
        ColouringButtons buttons;
        buttons.group = groupOf(r, *b, "colouringButtons", groups);
        buttons.reset = buttonFromJson(r, *b, "colouringButtons", "reset");
        if (b->contains("save")) buttons.save = buttonFromJson(r, *b, "colouringButtons", "save");
        if (b->contains("showWithResult"))
            buttons.showWithResult = r.boolean(b->at("showWithResult"), "colouringButtons.showWithResult");
        c.colouringButtons = std::move(buttons);
    }
    if (const json* p = block(r, j, "savedPopUp")) {
        r.onlyKeys(*p, "savedPopUp", {"message", "close", "size"});
        SavedPopUp pop;
        // The struct's own default is passed as the fallback, which keeps the default texts in one
        // place, the header.
        pop.message = optionalText(r, *p, "savedPopUp", "message", pop.message);
        pop.close = optionalText(r, *p, "savedPopUp", "close", pop.close);
        if (const auto s = p->find("size"); s != p->end()) pop.size = size2(r, *s, "savedPopUp.size");
        c.savedPopUp = std::move(pop);
    }
    if (const json* b = block(r, j, "cameraButtons")) {
        r.onlyKeys(*b, "cameraButtons", {"group", "switchCamera", "flipHorizontal", "flipVertical"});
        CameraButtons buttons;
        buttons.group = groupOf(r, *b, "cameraButtons", groups);
        buttons.switchCamera = buttonFromJson(r, *b, "cameraButtons", "switchCamera");
        buttons.flipHorizontal = buttonFromJson(r, *b, "cameraButtons", "flipHorizontal");
        buttons.flipVertical = buttonFromJson(r, *b, "cameraButtons", "flipVertical");
        c.cameraButtons = std::move(buttons);
    }
    // The pop-up is reached through the ColoringManager, which build makes only for
    // "colouringButtons". Checked last, when both blocks have been read.
    if (c.savedPopUp && !c.colouringButtons) r.fail("savedPopUp", "needs \"colouringButtons\" (its manager)");
    return c;
}

void ColouringControls::build(Scene& scene, const std::map<std::string, Handle<UiGroup>, std::less<>>& groups,
                              const std::vector<ColoringItem>& items) const {
    // Both stay null when no pop-up is described, and the manager is then given null for them.
    PopUpManager* pop = nullptr;
    TextLabel* message = nullptr;
    if (savedPopUp) {
        // Full screen and modal: the dimmed backdrop takes the pointer from what lies below.
        SceneObject& root = scene.createObject(kPopUpName);
        RectTransform& whole = RectTransform::of(root);
        whole.setAnchors({0, 0}, {1, 1});
        whole.setSizeDelta({0, 0});
        root.addComponent<UiImage>().setColor(kBackdrop);
        pop = &root.addComponent<PopUpManager>();
        // Has to come before the lookup of kFrameName below, whose result is used at once and so
        // must exist by then.
        pop->setup();
        root.addComponent<PopUpBackdrop>().alpha = kBackdrop.a;
        SceneObject& panel = root.findChild(PopUpManager::kFrameName)->createChild(kSavedPanelName);
        RectTransform::of(panel).setSizeDelta(savedPopUp->size);
        panel.addComponent<UiImage>().setColor(kPaper);
        SceneObject& text = panel.createChild(kMessageName + std::string("Area"));
        RectTransform& textRect = RectTransform::of(text);
        // The text keeps the upper 65% of the panel and leaves the rest to the close button. In
        // the default 560 x 300 panel the lower part is 105 pixels high and the button fills 24 to
        // 88 of it; the text gets 520 x 175 after the margins.
        textRect.setAnchors({0, 0.35f}, {1, 1});
        textRect.setSizeDelta({-40, -20});
        message = &makeLabel(text, kMessageName, savedPopUp->message, 36);
        ButtonSpec close;
        close.label = savedPopUp->close;
        close.anchor = {0.5f, 0.0f};
        close.position = {0, 24};
        close.size = {200, 64};
        makeButton(panel, kCloseName, close).bindOperation(*pop, "hide");
        pop->content = {panel.handle()};
    }
    if (colouringButtons) {
        SceneObject& group = groupObject(groups, colouringButtons->group);
        Button& reset = makeButton(group, kResetName, colouringButtons->reset);
        Button* save = colouringButtons->save ? &makeButton(group, kSaveName, *colouringButtons->save) : nullptr;
        if (colouringButtons->showWithResult)
            for (const ColoringItem& item : items)
                if (SwitchTexture* st = item.coloringObject.get()) {
                    // The same buttons join the list of every page whose SwitchTexture still
                    // exists, so `items` must be complete before build is called.
                    st->hiddenObject.push_back(reset.object().handle());
                    if (save) st->hiddenObject.push_back(save->object().handle());
                }
        // Configured before it is created: its creation binds the buttons and reads the items.
        SceneObject& o = scene.createObject(kManagerName);
        o.setActive(false);
        auto& manager = o.addComponent<ColoringManager>();
        manager.resetBtn = reset;
        manager.saveBtn = save;
        manager.popUp = pop;
        manager.infoText = message;
        manager.itemList = items;
        // All the manager's fields must be set above this line, as its creation reads them.
        o.setActive(true);
    }
    if (cameraButtons) {
        SceneObject& group = groupObject(groups, cameraButtons->group);
        // The component sits on an object of its own outside the group, so what is done to the
        // group reaches the three buttons but not this object.
        auto& sc = scene.createObject(kCameraName).addComponent<SwitchCamera>();
        sc.switchCameraBtn = makeButton(group, kSwitchName, cameraButtons->switchCamera);
        sc.flipHorizontalBtn = makeButton(group, kFlipHorizontalName, cameraButtons->flipHorizontal);
        sc.flipVerticalBtn = makeButton(group, kFlipVerticalName, cameraButtons->flipVertical);
    }
}

}  // namespace pagepop::app

/*
 * Builds a colouring scene from its description and the page catalogue. The camera and the UI
 * groups come first, because pages name the groups they hide; each page then becomes a target
 * object with a plane of its printed size, its model below it and a SwitchTexture that ties them
 * together. The SwitchTextures are collected as items, which the controls need, so those are built
 * after the last page. Lengths are metres, turned from the catalogue's millimetres. Bad page data
 * ends the build with a runtime_error that names the page's page.json.
 */
#include "app/shell/ColouringScene.hpp"

#include <cmath>
#include <map>
#include <stdexcept>

#include "app/animation/ModelBounce.hpp"
#include "app/colouring/ContactShadow.hpp"
#include "app/colouring/DontColorThis.hpp"
#include "app/colouring/ImageTrackableBehaviour.hpp"
#include "app/colouring/MarkerTextures.hpp"
#include "app/colouring/StateHint.hpp"
#include "app/colouring/SwitchTexture.hpp"
#include "engine/core/Engine.hpp"
#include "engine/core/SceneObject.hpp"
#include "engine/core/Settings.hpp"
#include "engine/render/Camera.hpp"
#include "engine/render/GltfLoader.hpp"
#include "engine/render/MeshFilter.hpp"
#include "engine/render/MeshRenderer.hpp"
#include "engine/render/ModelInstance.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/TextLabel.hpp"
#include "engine/ui/UiGroup.hpp"
#include "app/shell/AppNotices.hpp"
#include "engine/ui/UiImage.hpp"

namespace pagepop::app {

using namespace pagepop::engine;
namespace {

// A bar at the bottom of the screen with a line of text, and a ring at its left.
struct HintBar {
    // Borrowed pointers into the scene, for wiring only; `ring` stays null when the bar is made
    // without one.
    SceneObject* bar = nullptr;
    TextLabel* label = nullptr;
    UiImage* ring = nullptr;
};

HintBar makeHintBar(SceneObject& root, const std::string& text, bool withRing) {
    HintBar h;
    SceneObject& bar = root.createChild("HintBar");
    RectTransform& barRect = RectTransform::of(bar);
    // Anchor and pivot are both the middle of the bottom edge, so the bar stays centred at any
    // screen width and fills 24 to 88 pixels above the bottom.
    barRect.setAnchors({0.5f, 0.0f}, {0.5f, 0.0f});
    barRect.setPivot({0.5f, 0.0f});
    barRect.setAnchoredPosition({0, 24});
    barRect.setSizeDelta({620, 64});
    bar.addComponent<UiImage>().setColor({0.08f, 0.08f, 0.12f, 0.6f});
    h.bar = &bar;
    if (withRing) {
        // Only the bar with a ring gets a group of its own; it is the one that makeUiGroup hands
        // to a StateHint.
        bar.addComponent<UiGroup>();
        SceneObject& ring = bar.createChild("Ring");
        RectTransform& ringRect = RectTransform::of(ring);
        ringRect.setAnchors({0.0f, 0.5f}, {0.0f, 0.5f});
        ringRect.setPivot({0.0f, 0.5f});
        ringRect.setAnchoredPosition({14, 0});
        // 44 of the bar's 64 pixels, centred on its height, leaves 10 above and below.
        ringRect.setSizeDelta({44, 44});
        h.ring = &ring.addComponent<UiImage>();
    }
    SceneObject& textObject = bar.createChild("Hint");
    RectTransform& textRect = RectTransform::of(textObject);
    // The text spans the whole bar, ring included, so it is centred on the bar and not on the
    // space beside the ring.
    textRect.setAnchors({0, 0}, {1, 1});
    textRect.setSizeDelta({0, 0});
    TextLabel& label = textObject.addComponent<TextLabel>();
    label.setText(text);
    label.setFontSize(30);
    label.setAlignment(TextAnchor::MiddleCenter);
    label.setColor(Color::white());
    h.label = &label;
    return h;
}

// `hint` stays empty for a group without state texts, and build tests it before use.
struct MadeGroup {
    Handle<UiGroup> group;
    Handle<StateHint> hint;
};

// Makes a full-screen group in one of three forms: with a StateHint when the spec has a hint, with
// a fixed line when it has only a label, or bare. A hint wins, and the label is then not read.
MadeGroup makeUiGroup(Scene& scene, const SceneDescription::UiGroupSpec& spec) {
    SceneObject& root = scene.createObject(spec.name);
    RectTransform& whole = RectTransform::of(root);
    whole.setAnchors({0, 0}, {1, 1});
    whole.setSizeDelta({0, 0});
    MadeGroup made;
    made.group = &root.addComponent<UiGroup>();
    if (spec.hint) {
        // The bar starts with the searching text, the same string StateHint gets below.
        const HintBar h = makeHintBar(root, spec.hint->searching, true);
        StateHint& hint = root.addComponent<StateHint>();
        hint.bar = h.bar->handle();
        hint.label = h.label;
        hint.ring = h.ring;
        hint.searchingText = spec.hint->searching;
        hint.scanningText = spec.hint->scanning;
        hint.confirmingText = spec.hint->confirming;
        made.hint = &hint;
    } else if (!spec.label.empty()) {
        makeHintBar(root, spec.label, false);
    }
    return made;
}

// The renderers that belong to a model node: on the node's object, or on its "<node>#<i>"
// children when the node's mesh has several primitives.
std::vector<MeshRenderer*> nodeRenderers(SceneObject& node) {
    std::vector<MeshRenderer*> out;
    if (auto* r = node.getComponent<MeshRenderer>()) out.push_back(r);
    // The "#" keeps similar names apart: for node "Leg" the child "Leg#0" matches, "Legs" and
    // "Leg2" do not.
    const std::string prefix = node.name() + "#";
    for (SceneObject* child : node.children())
        if (child->name().starts_with(prefix))
            if (auto* r = child->getComponent<MeshRenderer>()) out.push_back(r);
    return out;
}

// Collects every match, the start object included, and goes on below a match, since a model may
// use a name more than once.
void findByName(SceneObject& o, const std::string& name, std::vector<SceneObject*>& out) {
    if (o.name() == name) out.push_back(&o);
    for (SceneObject* child : o.children()) findByName(*child, name, out);
}

// Shadows and bounces on the model's top-level nodes (below a root that only groups); the shadows first, so they grow with
// their node.
void dress(SceneObject& root, const SceneDescription::ModelLook& look) {
    // The model's own root node only groups: its children are the things that stand on the page.
    SceneObject* top = &root;
    while (top->children().size() == 1 && !top->getComponent<MeshFilter>()) top = top->children().front();
    // A list of its own, so the loop below does not walk the live children while components are
    // being added.
    const std::vector<SceneObject*> nodes = top->children();
    if (look.lit)
        for (MeshRenderer* r : root.getComponentsInChildren<MeshRenderer>(true)) r->material().setLit(true);
    // Counts only nodes that have something to show, so an empty node leaves no gap in the
    // stagger: at 0.1 the third visible node gets a delay of 0.2, whatever empty nodes lie
    // between.
    int shown = 0;
    for (SceneObject* node : nodes) {
        const Bounds box = ContactShadow::localBounds(*node);
        // Both sides must be zero to skip a node; an upright sheet with width but no depth is
        // still dressed.
        if (box.size.x <= 0 && box.size.z <= 0) continue;  // nothing to see
        // The box is in metres and the limit in millimetres: a height of 0.004 counts as 4 and
        // gets no shadow under a limit of 5. Such a node can still grow in.
        if (look.contactShadow && box.size.y * 1000.0f >= look.shadowMinHeightMm) {
            node->addComponent<ContactShadow>(look.shadowOpacity, look.shadowSpread);
        }
        if (look.growIn) {
            auto& bounce = node->addComponent<ModelBounce>();
            bounce.speed = look.growSpeed;
            bounce.overshoot = look.overshoot;
            bounce.delay = look.stagger * static_cast<float>(shown);
        }
        ++shown;
    }
}

}  // namespace

// A flat rectangle at y = 0, centred on the origin, with u running along x and v along z. A 0.21 x
// 0.297 page has its corners at x = ±0.105 and z = ±0.1485. Positions and uvs are matched by
// index, so reorder them together, and the triangles with them.
std::shared_ptr<Mesh> ColouringScene::pagePlane(float width, float height) {
    auto mesh = std::make_shared<Mesh>();
    mesh->name = "page";
    const float hx = width / 2, hz = height / 2;
    mesh->positions = {{-hx, 0, -hz}, {-hx, 0, hz}, {hx, 0, hz}, {hx, 0, -hz}};
    mesh->uvs = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    mesh->triangles = {0, 1, 2, 0, 2, 3};  // clockwise seen from +y
    mesh->recalculateBounds();
    return mesh;
}

// A throw partway leaves the objects made so far in the scene, so the caller should not go on with
// it.
void ColouringScene::build(Scene& scene, const SceneDescription& d, const platform::PageCatalogue& pages) {
    SceneObject& cameraObject = scene.createObject("ARCamera");
    cameraObject.addComponent<Camera>().setClearColor({0.1f, 0.1f, 0.12f, 1.0f});

    std::map<std::string, Handle<UiGroup>, std::less<>> groups;
    std::vector<Handle<StateHint>> hints;
    for (const auto& spec : d.ui) {
        const MadeGroup made = makeUiGroup(scene, spec);
        groups[spec.name] = made.group;
        if (made.hint) hints.push_back(made.hint);
    }

    std::vector<ColoringItem> items;
    // One material shared by the SwitchTextures of all pages, while the marker textures are made
    // for each page.
    auto markerMaterial = std::make_shared<Material>();
    markerMaterial->setName("Marker");

    const CaptureQuality quality = CaptureQuality::fromSettings(Settings::global());
    for (const platform::PageDescription& page : pages.pages()) {
        // Used only to begin the error messages below.
        const std::string source = (page.folder / "page.json").string();
        const float width = static_cast<float>(page.printedWidthMm / 1000.0);
        const float height = static_cast<float>(page.printedHeightMm / 1000.0);

        SceneObject& target = scene.createObject(page.name);
        auto& trackable = target.addComponent<ImageTrackableBehaviour>();
        trackable.targetName = page.name;
        trackable.printMasterPath = page.printMasterPath().string();
        trackable.printedWidthMm = page.printedWidthMm;
        target.addComponent<MeshFilter>(pagePlane(width, height));

        std::string error;
        const auto model = GltfLoader::load(page.modelPath(), &error);
        if (!model) throw std::runtime_error(source + ": model.path: " + error);
        SceneObject& root = instantiateModel(*model, target, page.name + " model");
        // The model is a child of the target, so these values are relative to the page: position
        // (0, 0, 0) puts the model's origin at the centre of the printed sheet. One scale serves
        // all three axes.
        const auto& p = page.model.position;
        const auto& e = page.model.rotation;
        root.transform().setLocalPosition({static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])});
        root.transform().setLocalEulerAngles({static_cast<float>(e[0]), static_cast<float>(e[1]), static_cast<float>(e[2])});
        const float s = static_cast<float>(page.model.scale);
        root.transform().setLocalScale({s, s, s});
        d.interaction.applyToModel(root);
        // Each name must match at least one node, and all matches are marked. The marker goes on
        // the objects that carry the renderers, which for a mesh of several primitives are the
        // node's children.
        for (const std::string& node : page.dontColor) {
            std::vector<SceneObject*> found;
            findByName(root, node, found);
            if (found.empty()) throw std::runtime_error(source + ": colouring.dontColor: the model has no node '" + node + "'");
            for (SceneObject* o : found)
                for (MeshRenderer* r : nodeRenderers(*o)) r->object().addComponent<DontColorThis>();
        }

        dress(root, d.models);

        auto& st = target.addComponent<SwitchTexture>();
        st.imageTarget = target.handle();
        st.coloredObject = root.handle();
        // The model is the coloured object in any case; the page only chooses whether it is also
        // hidden during the scan.
        if (page.hideModelWhileScanning) st.hiddenObject.push_back(root.handle());
        for (const std::string& name : page.hideUI) {
            const auto it = groups.find(name);
            if (it == groups.end())
                throw std::runtime_error(source + ": colouring.hideUI: scene '" + d.name + "' makes no UI group '" + name + "'");
            st.hideUI.push_back(it->second);
        }
        MarkerStyle style;
        style.width = 148;
        // Keeps the printed page's proportions at a width of 148: a 210 x 297 page gives 209.3,
        // rounded to 209. The lower limit matters for very flat strips: 210 x 3 would give 2 and
        // is raised to 3.
        style.height = std::max(3, static_cast<int>(std::lround(148.0 * page.printedHeightMm / page.printedWidthMm)));
        st.merah = MarkerTextures::merah(style);
        st.hijau = MarkerTextures::hijau(style);
        st.markerMaterial = markerMaterial;
        st.quality = quality;
        // The mask depends on this page's print master, so it goes into the page's own copy of the
        // quality and not into the shared one. Without white balance it is not computed.
        if (quality.whiteBalance) st.quality.paperMask = CaptureQuality::paperMaskOf(page.printMasterPath());
        items.push_back({page.name, st});
        // Each hint is given every page, not just the pages that hide its group.
        for (const auto& hint : hints) hint->pages.emplace_back(&st);
    }
    // The app's notices are UI too: the capture reads the screen without them.
    const Handle<UiGroup> notices = AppNotices::instance().group();
    // This group comes from AppNotices and not from the scene's `groups`, so it is added here to
    // each page on top of the groups the page names.
    for (ColoringItem& item : items)
        if (SwitchTexture* st = item.coloringObject.get()) st->hideUI.push_back(notices);
    // Needs the finished items: the ColoringManager takes them, and buttons shown with the result
    // are added to each page's hidden objects.
    d.controls.build(scene, groups, items);
    d.interaction.applyToScene(scene);
    d.ads.build(scene);
    if (d.account) d.account->build(scene, groups);
}

}  // namespace pagepop::app

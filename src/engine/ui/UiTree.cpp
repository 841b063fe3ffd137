/*
 * Walks the scene trees depth first and hands each active object to the callbacks as a node that
 * already carries its screen mapping, opacity and hit flag. walk() starts from the node of the
 * screen; visit() builds each object's node from its parent's, so group effects gather on the way
 * down without climbing back up.
 */
#include "engine/ui/UiTree.hpp"

#include "engine/core/Engine.hpp"
#include "engine/render/Screen.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/UiGroup.hpp"
#include "engine/ui/UiScale.hpp"

namespace pagepop::engine {

namespace {

void visit(SceneObject& object, const UiNode& parent, const UiTree::Enter& enter, const UiTree::Leave& leave) {
    if (!object.activeInHierarchy() || object.destroying()) return;
    // Starting from a copy lets an object without a RectTransform pass its parent's rectangle and
    // mapping on unchanged.
    UiNode node = parent;
    node.object = &object;
    if (const auto* rt = object.getComponent<RectTransform>()) {
        const RectTransform::Placement p = rt->placeIn(parent.rect);
        node.rect = p.rect;
        node.toScreen = parent.toScreen * p.toParent;
    }
    for (const UiGroup* g : object.getComponents<UiGroup>()) {
        if (!g->enabled()) continue;
        node.alpha *= g->alpha();
        node.raycasts = node.raycasts && g->blocksRaycasts();
    }
    // A refusal skips the children and leave() as well.
    if (!enter(node)) return;
    // Children may be added or removed by callbacks during the walk; take a copy.
    for (SceneObject* child : object.children()) visit(*child, node, enter, leave);
    if (leave) leave(node);
}

}  // namespace

UiNode UiTree::screenNode() {
    const auto w = static_cast<float>(Screen::width());
    const auto h = static_cast<float>(Screen::height());
    const float f = UiScale::factor();
    const Vec2 canvas = UiScale::canvasSize();
    UiNode n;
    // The origin is the centre: with a canvas 800 wide and factor 2, the left edge -400 maps to
    // -400 * 2 + 800 = pixel 0.
    n.rect = {-canvas.x * 0.5f, -canvas.y * 0.5f, canvas.x, canvas.y};
    n.toScreen = Mat4::translation({w * 0.5f, h * 0.5f, 0.0f});
    // Unscaled, the map stays a plain translation, so the authored size draws exactly as before.
    if (f != 1.0f) n.toScreen = n.toScreen * Mat4::scale({f, f, 1.0f});
    return n;
}

void UiTree::walk(Engine& engine, const Enter& enter, const Leave& leave) {
    const UiNode root = screenNode();
    for (Scene* scene : engine.loadedScenes())
        for (SceneObject* object : scene->rootObjects()) visit(*object, root, enter, leave);
}

}  // namespace pagepop::engine

/*
 * Gathers the quads of the whole UI into one list in a single tree walk. An object's graphics are
 * appended on entry, before its children, and an input field's caret on leaving, so the caret is
 * drawn over everything inside the field.
 */
#include "engine/ui/UiDrawList.hpp"

#include "engine/core/Engine.hpp"
#include "engine/ui/InputField.hpp"
#include "engine/ui/UiGraphic.hpp"
#include "engine/ui/UiTree.hpp"

namespace pagepop::engine {

std::vector<UiQuad> collectUiDrawList(Engine& engine) {
    std::vector<UiQuad> quads;
    UiTree::walk(
        engine,
        [&](const UiNode& node) {
            // Group alphas only multiply, so nothing below a transparent node can show.
            if (node.alpha <= 0.0f) return false;
            for (const UiGraphic* g : node.object->getComponents<UiGraphic>())
                if (g->enabled()) g->appendQuads(node, quads);
            return true;
        },
        [&](const UiNode& node) {
            for (const InputField* f : node.object->getComponents<InputField>())
                if (f->enabled()) f->appendCaret(quads);
        });
    return quads;
}

}  // namespace pagepop::engine

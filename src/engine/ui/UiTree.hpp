#pragma once
#include <functional>

#include "engine/ui/UiNode.hpp"

namespace pagepop::engine {

class Engine;

// Walks the active objects of the loaded scenes in draw order: scenes as the engine lists
// them, roots in order, each object before its children. `enter` decides whether to go
// below an object; `leave` runs after the children of an object that was entered.
class UiTree {
public:
    using Enter = std::function<bool(const UiNode&)>;
    using Leave = std::function<void(const UiNode&)>;

    static void walk(Engine& engine, const Enter& enter, const Leave& leave = {});
    // The node of the screen itself, the parent of every root: the canvas in UI units
    // (UiScale), centred, mapped onto the screen's pixels.
    [[nodiscard]] static UiNode screenNode();
};

}  // namespace pagepop::engine

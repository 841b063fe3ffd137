#pragma once
#include "engine/core/Handle.hpp"
#include "engine/input/InputSink.hpp"

namespace pagepop::engine {

class Component;
class SceneObject;

// Where typed keys go: the one component being edited (a text field), if any. The input
// system hands it keys and typed characters, and tells it of every press so that it can
// end its edit on a press elsewhere. The focus reads as none once its component is gone.
class KeyFocus {
public:
    virtual ~KeyFocus() = default;

    virtual void focusKey(Key key) = 0;
    virtual void focusText(char32_t codepoint) = 0;
    // A pointer went down on `target` (null when it hit nothing).
    virtual void focusPressed(const SceneObject* target) = 0;

    // The focus now, if any.
    [[nodiscard]] static KeyFocus* current();
    // Makes `focus`, which is the component `owner`, the focus.
    static void set(Component& owner, KeyFocus& focus);
    // Ends `focus` being the focus; nothing when it is not.
    static void release(const KeyFocus& focus);

private:
    static inline Handle<Component> owner_;
    static inline KeyFocus* focus_ = nullptr;
};

}  // namespace pagepop::engine

#pragma once
#include <cstddef>
#include <string>

#include "engine/core/Event.hpp"
#include "engine/core/Handle.hpp"
#include "engine/input/KeyFocus.hpp"
#include "engine/ui/TextLabel.hpp"
#include "engine/ui/UiSelectable.hpp"

namespace pagepop::engine {

// A one-line text field. A click on it (down and up over it) starts editing; while it is
// the focused field, typed characters go in at the caret, backspace and delete remove,
// the arrows, home and end move the caret, and enter ends the edit. A pointer going down
// anywhere else also ends it. The text shows in its text label (the first label under the
// field unless set) and the placeholder label shows while the text is empty.
class InputField : public UiSelectable, public KeyFocus {
public:
    // Raised with the text when an edit ends (enter, a pointer elsewhere, deactivate()).
    Event<const std::string&> onEndEdit;
    // Raised with the new text after every change, typed or set.
    Event<const std::string&> onValueChanged;

    [[nodiscard]] const std::string& text() const { return text_; }
    // Replaces the text, caret at the end; raises onValueChanged when it differs.
    void setText(std::string text);
    void setTextWithoutNotify(std::string text);

    [[nodiscard]] TextLabel* textLabel() const { return textLabel_.get(); }
    void setTextLabel(TextLabel* label);
    [[nodiscard]] TextLabel* placeholder() const { return placeholder_.get(); }
    void setPlaceholder(TextLabel* label);

    // The field being edited, if any (one at a time).
    [[nodiscard]] static InputField* focused() { return dynamic_cast<InputField*>(KeyFocus::current()); }
    [[nodiscard]] bool isFocused() const { return KeyFocus::current() == this; }
    // Starts editing (when interactable), caret at the end; ends any other field's edit first.
    void activate();
    // Ends the edit and raises onEndEdit; nothing when not focused.
    void deactivate();

    // Editing input, used by the input system while this field is focused.
    void handleKey(Key key);
    void handleText(char32_t codepoint);
    void focusKey(Key key) override { handleKey(key); }
    void focusText(char32_t codepoint) override { handleText(codepoint); }
    // A press anywhere but on this field ends its edit.
    void focusPressed(const SceneObject* target) override;

    // Byte offset of the caret in the text.
    [[nodiscard]] std::size_t caret() const { return caret_; }
    // Whether the caret shows now (it blinks, on for 0.5 s after every edit).
    [[nodiscard]] bool caretVisible() const;
    // The caret quad (the label's colour), appended after the field's children are drawn.
    void appendCaret(std::vector<UiQuad>& out) const;

protected:
    void onCreate() override;
    void onUpdate() override;
    void onDisable() override;
    void onPointerDown(const PointerEvent& e) override;
    void onPointerUp(const PointerEvent& e) override;
    void onInteractableChanged() override;

private:
    void changed(bool notify);
    void findTextLabel();
    void restartBlink();

    std::string text_;
    std::size_t caret_ = 0;
    Handle<TextLabel> textLabel_;
    Handle<TextLabel> placeholder_;
    double blinkStart_ = 0;
    bool pressed_ = false;
    int pointerId_ = 0;
};

}  // namespace pagepop::engine

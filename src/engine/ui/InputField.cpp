/*
 * Edits one line of UTF-8 text from keys, typed characters and pointer clicks, and shows it
 * through two labels. Setters and editing keys first update text_ and caret_, then call changed(),
 * which refreshes the labels, restarts the blink and raises onValueChanged when asked. Focus is
 * held by KeyFocus, not by the field, so isFocused() asks it anew on each call. caret_ must stay
 * on a character boundary within text_, because insert and erase use it directly as a byte offset.
 */
#include "engine/ui/InputField.hpp"

#include <cmath>

#include "engine/core/Engine.hpp"
#include "engine/core/Time.hpp"
#include "engine/input/InputSink.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/UiGroup.hpp"
#include "engine/ui/UiRaycast.hpp"
#include "engine/core/Utf8.hpp"

namespace pagepop::engine {

void InputField::setText(std::string text) {
    // Equal text only moves the caret, so a listener that writes the same value back from
    // onValueChanged does not raise the event again.
    if (text == text_) {
        caret_ = text_.size();
        return;
    }
    text_ = std::move(text);
    caret_ = text_.size();
    changed(true);
}

void InputField::setTextWithoutNotify(std::string text) {
    text_ = std::move(text);
    caret_ = text_.size();
    changed(false);
}

void InputField::setTextLabel(TextLabel* label) {
    textLabel_ = label;
    changed(false);
}

void InputField::setPlaceholder(TextLabel* label) {
    placeholder_ = label;
    // The label now made the placeholder may have been picked as the text label earlier. The
    // search skips placeholder_, so that has to be assigned first.
    if (label && textLabel_.get() == label) findTextLabel();
    changed(false);
}

void InputField::findTextLabel() {
    textLabel_.reset();
    for (TextLabel* l : getComponentsInChildren<TextLabel>(true))
        if (l != placeholder_.get()) {
            textLabel_ = l;
            return;
        }
}

void InputField::changed(bool notify) {
    if (TextLabel* label = textLabel_.get()) label->setText(text_);
    if (TextLabel* p = placeholder_.get()) p->setEnabled(text_.empty());
    restartBlink();
    // Raised last, so listeners find the text, caret and labels already in step.
    if (notify) onValueChanged.raise(text_);
}

void InputField::restartBlink() { blinkStart_ = Time::unscaledTime(); }

void InputField::activate() {
    if (!isInteractable() || isFocused()) return;
    // The other field ends its edit, and raises its onEndEdit, before this one takes the focus.
    if (InputField* other = focused()) other->deactivate();
    KeyFocus::set(*this, *this);
    caret_ = text_.size();
    restartBlink();
}

void InputField::deactivate() {
    if (!isFocused()) return;
    // Focus goes before the event, so a listener that calls deactivate() again returns at the
    // check above.
    KeyFocus::release(*this);
    onEndEdit.raise(text_);
}

void InputField::focusPressed(const SceneObject* target) {
    if (target != &object()) deactivate();
}

void InputField::handleKey(Key key) {
    if (!isFocused() || !isInteractable()) return;
    switch (key) {
        case Key::Enter:
        case Key::Escape: deactivate(); return;
        case Key::Backspace:
            if (caret_ > 0) {
                // Steps back a whole character: in "aé" (3 bytes) with the caret at 3, the
                // boundary is 1, so two bytes go and the caret lands at 1.
                const std::size_t from = Utf8::previousBoundary(text_, caret_);
                text_.erase(from, caret_ - from);
                caret_ = from;
                changed(true);
            }
            return;
        case Key::Delete:
            if (caret_ < text_.size()) {
                // The caret stays put, as the following text moves up to it.
                text_.erase(caret_, Utf8::nextBoundary(text_, caret_) - caret_);
                changed(true);
            }
            return;
        case Key::Left: caret_ = Utf8::previousBoundary(text_, caret_); break;
        case Key::Right: caret_ = Utf8::nextBoundary(text_, caret_); break;
        case Key::Home: caret_ = 0; break;
        case Key::End: caret_ = text_.size(); break;
        default: return;  // one line: nothing to do for the others
    }
    // Only caret moves get here; the text is unchanged, so changed() is not needed.
    restartBlink();
}

void InputField::handleText(char32_t cp) {
    if (!isFocused() || !isInteractable()) return;
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return;  // one line, no control characters
    std::string bytes;
    Utf8::append(bytes, cp);
    text_.insert(caret_, bytes);
    caret_ += bytes.size();
    changed(true);
}

bool InputField::caretVisible() const {
    if (!isFocused()) return false;
    const double since = static_cast<double>(Time::unscaledTime()) - blinkStart_;
    // Shown in the first half of each second: 2.3 s after the restart gives 0.3 and shows, 1.7 s
    // gives 0.7 and hides.
    return std::fmod(since < 0 ? 0.0 : since, 1.0) < 0.5;
}

void InputField::appendCaret(std::vector<UiQuad>& out) const {
    TextLabel* label = textLabel_.get();
    if (!label || !label->isActiveAndEnabled() || !caretVisible()) return;
    const auto* rt = label->getComponent<RectTransform>();
    if (!rt) return;
    UiNode node;
    // caretRect() answers in the label's own space, so the label's transform is used, not the
    // field's.
    node.toScreen = rt->localToScreen();
    const Color c = label->drawColor(UiGroup::alphaAt(label->object()));
    if (c.a <= 0.0f) return;
    out.push_back(UiGraphic::makeQuad(node, label->caretRect(caret_), {0, 0}, {1, 1}, nullptr, c));
}

void InputField::onCreate() {
    if (!textLabel_) findTextLabel();
    changed(false);
}

// Groups above the field can take its interactable state away without telling it.
void InputField::onUpdate() {
    if (isFocused() && !isInteractable()) deactivate();
}

// Leaving quietly: the end-of-edit listeners may belong to objects going away with this one.
void InputField::onDisable() {
    // Forgets the press, so a pointer coming up after the field is enabled again does not start an
    // edit.
    pressed_ = false;
    KeyFocus::release(*this);
}

void InputField::onPointerDown(const PointerEvent& e) {
    // While one pointer is held, a second one is ignored and cannot replace pointerId_.
    if (!isInteractable() || pressed_) return;
    pressed_ = true;
    pointerId_ = e.pointerId;
}

void InputField::onPointerUp(const PointerEvent& e) {
    if (!pressed_ || e.pointerId != pointerId_) return;
    pressed_ = false;
    if (isInteractable() && UiRaycast::targetAt(engine(), e.position) == &object()) activate();
}

void InputField::onInteractableChanged() {
    if (!interactable()) deactivate();
}

}  // namespace pagepop::engine

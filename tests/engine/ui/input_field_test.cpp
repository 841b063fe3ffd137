/*
 * Tests text editing from the click that gives focus to the events that report the result. The
 * scene sends scripted taps, typed text and keys through the input system while frames run, and
 * records onValueChanged and onEndEdit in two lists. Focus is shared by all fields through
 * InputField::focused(), and typing goes to the focused field only. Edits end with Enter, a press
 * elsewhere or locking the field, whereas disabling it ends them without an event. The caret is
 * checked through the draw list.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/UiTestKit.hpp"
#include "engine/input/InputSystem.hpp"
#include "engine/input/ScriptedInput.hpp"
#include "engine/ui/InputField.hpp"
#include "engine/ui/UiDrawList.hpp"
#include "engine/ui/UiRaycast.hpp"

using namespace pagepop::engine;

namespace {

// A 200 x 40 field at (100, 100) with a text label and a placeholder, recording its events.
struct FieldScene : pagepop::test::UiTestKit {
    FieldScene() {
        UiImage& back = image("field", 100, 100, 200, 40);
        field = &back.object().addComponent<InputField>();
        label = &element("text", 0, 0, 200, 40, &back.object()).addComponent<TextLabel>();
        placeholder = &element("placeholder", 0, 0, 200, 40, &back.object()).addComponent<TextLabel>();
        placeholder->setText("Name");
        // Both labels are children of the field's image. The field writes its text into the first
        // and enables the second only while the text is empty.
        field->setTextLabel(label);
        field->setPlaceholder(placeholder);
        field->onEndEdit.subscribe([this](const std::string& t) { ended.push_back(t); });
        field->onValueChanged.subscribe([this](const std::string& t) { changes.push_back(t); });
        input.install(engine);
        input.setUiPicker([this](Vec2 p) { return UiRaycast::targetAt(engine, p); });
        input.setSource(&script);
    }
    void frames(int n = 1) {
        for (int i = 0; i < n; ++i) engine.runFrame(1.0f / 60.0f);
    }
    void clickField() {
        // The field spans 100..300 by 100..140, so this point is inside it.
        script.tap({150, 120});
        frames(2);
    }
    InputField* field = nullptr;
    TextLabel* label = nullptr;
    TextLabel* placeholder = nullptr;
    std::vector<std::string> ended;
    std::vector<std::string> changes;
    ScriptedInput script;
    InputSystem input;
};

}  // namespace

TEST(InputField, ClickFocusesTypingEditsEnterEnds) {
    FieldScene f;
    f.script.type("abc");
    // Running the frame uses up the typed text, so it cannot turn up later when the field has
    // focus.
    f.frames();
    EXPECT_EQ(f.field->text(), "") << "typing reaches no field before a click";

    f.clickField();
    ASSERT_TRUE(f.field->isFocused());
    EXPECT_EQ(InputField::focused(), f.field);
    f.script.type("Ann").key(Key::Backspace).type("a");
    f.frames();
    EXPECT_EQ(f.field->text(), "Ana");
    EXPECT_EQ(f.label->text(), "Ana");
    EXPECT_FALSE(f.placeholder->enabled());
    // Everything was played in a single frame, yet each edit reports its own value, including the
    // one from Backspace.
    EXPECT_EQ(f.changes, (std::vector<std::string>{"A", "An", "Ann", "An", "Ana"}));
    EXPECT_TRUE(f.ended.empty());

    // The letter follows Enter within the same frame, so focus has to end at once and not at the
    // end of the frame.
    f.script.key(Key::Enter).type("x");
    f.frames();
    EXPECT_FALSE(f.field->isFocused());
    EXPECT_EQ(f.ended, (std::vector<std::string>{"Ana"}));
    EXPECT_EQ(f.field->text(), "Ana") << "typing after the end of the edit goes nowhere";
}

TEST(InputField, CaretKeysEditInTheMiddleAndWholeCodePoints) {
    // The third row, traced: Left puts the caret before x, Delete removes x, End goes behind ab,
    // and c makes abc. In the euro row one Right passes all three bytes, so the 2 lands between
    // the sign and the 1. Its literal is split because a hex escape would otherwise take the
    // following digit as part of itself. The last two rows run into the ends of the text, where
    // keys have no effect.
    const struct {
        const char* typed;
        std::vector<Key> keys;
        const char* more;
        const char* expected;
    } cases[] = {
        {"ac", {Key::Left}, "b", "abc"},
        {"bc", {Key::Home}, "a", "abc"},
        {"abx", {Key::Left, Key::Delete, Key::End}, "c", "abc"},
        {"n\xC3\xA9", {Key::Backspace}, "e", "ne"},            // é is two bytes, removed as one
        {"\xE2\x82\xAC" "1", {Key::Home, Key::Right}, "2", "\xE2\x82\xAC" "21"},  // € is three
        {"", {Key::Backspace, Key::Delete, Key::Left}, "a", "a"},
        {"ab", {Key::Right, Key::Right}, "c", "abc"},
    };
    for (const auto& c : cases) {
        FieldScene f;
        f.clickField();
        f.script.type(c.typed);
        for (Key k : c.keys) f.script.key(k);
        f.script.type(c.more);
        // Text, keys and more text all fall into one frame, so they must be handled in the order
        // they were queued.
        f.frames();
        EXPECT_EQ(f.field->text(), c.expected) << c.typed;
    }
}

TEST(InputField, ControlCharactersAreNotTyped) {
    FieldScene f;
    f.clickField();
    // These calls go straight to the field, past the input system, so the field itself has to
    // filter. The final k shows that it still accepts ordinary characters.
    f.field->handleText(U'\t');
    f.field->handleText(U'\n');
    f.field->handleText(0x7F);
    f.field->handleText(U'k');
    EXPECT_EQ(f.field->text(), "k");
}

TEST(InputField, PressElsewhereEndsTheEdit) {
    FieldScene f;
    f.clickField();
    // The press comes one frame after the typing, so the edit already contains the text when it
    // ends.
    f.script.type("Bo").next().down(0, {600, 500});
    f.frames(2);
    EXPECT_FALSE(f.field->isFocused());
    EXPECT_EQ(f.ended, (std::vector<std::string>{"Bo"}));
    // The pointer has to be lifted before the next tap can begin a new press.
    f.script.up(0, {600, 500});
    f.frames();

    // A press on the field itself keeps it.
    f.clickField();
    // The second click meets a field that already has focus, and the single recorded end shows
    // that it did not restart the edit.
    f.clickField();
    EXPECT_TRUE(f.field->isFocused());
    EXPECT_EQ(f.ended.size(), 1u);
}

TEST(InputField, NonInteractableFieldIsNotEditable) {
    FieldScene f;
    f.field->setInteractable(false);
    f.clickField();
    EXPECT_FALSE(f.field->isFocused());

    f.field->setInteractable(true);
    f.clickField();
    ASSERT_TRUE(f.field->isFocused());
    f.script.type("Al");
    f.frames();
    // No frame runs between this call and the checks, so the setter itself must end the edit and
    // report it.
    f.field->setInteractable(false);  // locking it ends the edit
    EXPECT_FALSE(f.field->isFocused());
    EXPECT_EQ(f.ended, (std::vector<std::string>{"Al"}));
}

TEST(InputField, SetTextNotifiesOnlyWhenAskedAndShowsPlaceholderWhenEmpty) {
    FieldScene f;
    EXPECT_TRUE(f.placeholder->enabled());
    f.field->setText("guest@example.org");
    EXPECT_EQ(f.changes, (std::vector<std::string>{"guest@example.org"}));
    EXPECT_EQ(f.label->text(), "guest@example.org");
    EXPECT_FALSE(f.placeholder->enabled());
    f.field->setText("guest@example.org");  // unchanged: no event
    EXPECT_EQ(f.changes.size(), 1u);
    // Only the event is left out; the placeholder still has to come back for the empty text.
    f.field->setTextWithoutNotify("");
    EXPECT_EQ(f.changes.size(), 1u);
    EXPECT_TRUE(f.placeholder->enabled());
    EXPECT_TRUE(f.ended.empty());
}

TEST(InputField, CaretIsDrawnWhileFocusedAndBlinks) {
    FieldScene f;
    f.field->setText("Hi");
    // Counted with the text already set, so that the later lists differ only by the typed glyph
    // and the caret.
    const std::size_t unfocused = collectUiDrawList(f.engine).size();
    f.clickField();
    // Typing also restarts the blinking, which makes the caret certain to be visible in the next
    // list.
    f.script.type("!");
    f.frames();
    const auto quads = collectUiDrawList(f.engine);
    ASSERT_EQ(quads.size(), unfocused + 2);  // one more glyph and the caret, drawn last
    const UiQuad& caret = quads.back();
    EXPECT_EQ(caret.texture, nullptr);
    // The quad before the caret is the last glyph, and corner 1 is on its right side.
    const float textRight = quads[quads.size() - 2].corners[1].x;
    EXPECT_NEAR(caret.corners[0].x, textRight, 3.0f);
    EXPECT_NEAR(caret.corners[1].x - caret.corners[0].x, 1.0f, 1e-3);

    f.frames(36);  // 0.6 s later the caret is in its off half
    // One more than before: the exclamation mark stays while the caret is hidden.
    EXPECT_EQ(collectUiDrawList(f.engine).size(), unfocused + 1);
    f.script.key(Key::Left);  // any edit shows it again
    f.frames();
    EXPECT_EQ(collectUiDrawList(f.engine).size(), unfocused + 2);
}

TEST(InputField, DisablingDropsFocusQuietly) {
    FieldScene f;
    f.clickField();
    // Unlike locking the field, this must not report an end of the edit. The shared focus pointer
    // must still be cleared, or it would go on naming an inactive field.
    f.field->object().setActive(false);
    EXPECT_EQ(InputField::focused(), nullptr);
    EXPECT_TRUE(f.ended.empty());
}

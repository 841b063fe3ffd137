/*
 * Drives a button with scripted pointer input through whole engine frames, and counts the clicks
 * that come out. The script feeds the input system, which asks the raycast for the element under
 * the pointer, and the button turns a matching press and release into onClick. Gestures are only
 * queued when they are written down; they take effect as frames run. Other tests read the state
 * tint from the draw list and call a bound operation after its component is gone.
 */
#include <functional>

#include <gtest/gtest.h>

#include "support/UiTestKit.hpp"
#include "engine/input/InputSystem.hpp"
#include "engine/input/ScriptedInput.hpp"
#include "engine/ui/Button.hpp"
#include "engine/ui/TextLabel.hpp"
#include "engine/ui/UiDrawList.hpp"
#include "engine/ui/UiGroup.hpp"
#include "engine/ui/UiRaycast.hpp"

using namespace pagepop::engine;

namespace {

// A 100 x 50 button at (100, 100) with a click counter; the input plays `script`.
struct ButtonScene : pagepop::test::UiTestKit {
    ButtonScene() {
        img = &image("button", 100, 100, 100, 50);
        button = &img->object().addComponent<Button>();
        button->onClick.subscribe([this] { ++clicks; });
        input.install(engine);
        // The real raycast is used as the picker, so covers, groups and nested elements decide the
        // target just as they do in the draw order.
        input.setUiPicker([this](Vec2 p) { return UiRaycast::targetAt(engine, p); });
        input.setSource(&script);
    }
    // The loop depends on the number of frames in the script. One more frame always follows, so
    // even a script that is already used up gets an update.
    void play() {
        while (!script.done()) engine.runFrame(1.0f / 60.0f);
        engine.runFrame(1.0f / 60.0f);
    }
    UiImage* img = nullptr;
    Button* button = nullptr;
    int clicks = 0;
    // Declared before the input system, which holds a pointer to it, and therefore destroyed after
    // it.
    ScriptedInput script;
    InputSystem input;
};

// The centre of the button, which spans 100..200 by 100..150.
constexpr Vec2 kInside{150, 125};
constexpr Vec2 kOutside{300, 300};

}  // namespace

TEST(Button, ClicksOnlyForDownAndUpOverItWhileInteractable) {
    const struct {
        const char* what;
        std::function<void(ButtonScene&)> setup;
        std::function<void(ScriptedInput&)> gesture;
        int clicks;
        // The default lets most rows leave this hook out. An empty function must be tested before
        // the call, since calling it throws.
        std::function<void(ButtonScene&)> afterFirstFrame = {};
    } cases[] = {
        {"tap inside", {}, [](ScriptedInput& s) { s.tap(kInside); }, 1},
        {"down inside, up outside", {}, [](ScriptedInput& s) { s.drag(kInside, kOutside, 3); }, 0},
        {"down outside, up inside", {}, [](ScriptedInput& s) { s.drag(kOutside, kInside, 3); }, 0},
        {"out and back in",
         {},
         [](ScriptedInput& s) { s.down(0, kInside).next().move(0, kOutside).next().move(0, kInside).next().up(0, kInside); },
         1},
        {"down and up in one frame", {}, [](ScriptedInput& s) { s.down(0, kInside).up(0, kInside); }, 1},
        {"not interactable", [](ButtonScene& b) { b.button->setInteractable(false); },
         [](ScriptedInput& s) { s.tap(kInside); }, 0},
        {"group forbids interaction", [](ButtonScene& b) { b.img->object().addComponent<UiGroup>().setInteractable(false); },
         [](ScriptedInput& s) { s.tap(kInside); }, 0},
        {"made non-interactable while held", {},
         [](ScriptedInput& s) { s.down(0, kInside).next().next().up(0, kInside); }, 0,
         [](ButtonScene& b) { b.button->setInteractable(false); }},
        {"covered by an image drawn later", [](ButtonScene& b) { (void)b.image("cover", 0, 0, 800, 600); },
         [](ScriptedInput& s) { s.tap(kInside); }, 0},
        {"cover lets pointers through",
         [](ButtonScene& b) { b.image("cover", 0, 0, 800, 600).object().addComponent<UiGroup>().setBlocksRaycasts(false); },
         [](ScriptedInput& s) { s.tap(kInside); }, 1},
        {"its label is not a target", [](ButtonScene& b) { b.element("label", 0, 0, 100, 50, &b.img->object()).addComponent<TextLabel>().setText("OK"); },
         [](ScriptedInput& s) { s.tap(kInside); }, 1},
        {"an icon inside passes the click on", [](ButtonScene& b) { (void)b.image("icon", 25, 0, 50, 50, &b.img->object()); },
         [](ScriptedInput& s) { s.tap(kInside); }, 1},
        {"second finger lifting over it does not click",
         {},
         [](ScriptedInput& s) { s.down(1, kOutside).next().move(1, kInside).next().up(1, kInside); },
         0},
    };
    for (const auto& c : cases) {
        // Each row gets its own scene, so neither clicks nor covers carry over to the next.
        ButtonScene b;
        if (c.setup) c.setup(b);
        c.gesture(b.script);
        // The hook runs once the press has been played but before the release, which is how the
        // button gets locked while held.
        if (c.afterFirstFrame) {
            b.engine.runFrame(1.0f / 60.0f);
            c.afterFirstFrame(b);
        }
        b.play();
        EXPECT_EQ(b.clicks, c.clicks) << c.what;
    }
}

TEST(Button, TintsItsImageForTheState) {
    ButtonScene b;
    b.img->setColor({1, 0, 0, 1});
    // Collects the list anew on each call, and at(0) throws if the image is not drawn at all.
    auto drawn = [&] { return collectUiDrawList(b.engine).at(0).color; };
    EXPECT_EQ(drawn(), Color(1, 0, 0, 1));
    b.script.down(0, kInside);
    b.engine.runFrame(1.0f / 60.0f);
    EXPECT_TRUE(b.button->isPressed());
    // The pressed tint multiplies the configured colour: 1 * 0.78.
    EXPECT_FLOAT_EQ(drawn().r, 0.78f);
    b.script.move(0, kOutside);  // held, but off the button: not shown pressed
    b.engine.runFrame(1.0f / 60.0f);
    EXPECT_FLOAT_EQ(drawn().r, 1.0f);
    b.script.up(0, kOutside);
    b.engine.runFrame(1.0f / 60.0f);

    // The button itself stays interactable here; the group alone has to bring out the disabled
    // look. The group's alpha is not changed, so the halved alpha comes from the tint.
    b.img->object().addComponent<UiGroup>().setInteractable(false);
    b.engine.runFrame(1.0f / 60.0f);
    EXPECT_FLOAT_EQ(drawn().a, 0.5f);
    EXPECT_EQ(b.img->color(), Color(1, 0, 0, 1));  // the configured colour stays
}

TEST(Button, BoundOperationRunsWhileItsComponentLives) {
    struct Target : Component {
        int runs = 0;
        // Registering in the constructor makes the name available as soon as the component is
        // added, before bindOperation refers to it.
        Target() { registerOperation("Save", [this] { ++runs; }); }
    };
    ButtonScene b;
    Target& t = b.engine.createObject("target").addComponent<Target>();
    b.button->bindOperation(t, "Save");
    b.button->click();
    EXPECT_EQ(t.runs, 1);
    EXPECT_EQ(b.clicks, 1);
    t.object().destroyImmediate();
    b.button->click();  // the bound target is gone: nothing to run, no crash
    // Subscribers of onClick are independent of the bound operation and still hear the second
    // click.
    EXPECT_EQ(b.clicks, 2);
}

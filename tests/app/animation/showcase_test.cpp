/*
 * Loads the showcase scene, from its default file or from JSON text, and checks its layout, its
 * buttons, its error messages and the video a run writes. In the tests on the default file,
 * elements and buttons are looked up by name, a click starts an operation on an element, and
 * engine frames then carry that operation on. The faulty-file test passes text straight to the
 * builder and looks at what is left in the engine's active scene. The last two tests go through
 * runAnimationShowcase and judge it by its return code, its video or its log.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include <opencv2/videoio.hpp>

#include "AnimationTest.hpp"
#include "app/animation/Showcase.hpp"
#include "app/animation/ShowcaseScene.hpp"
#include "engine/ui/TextLabel.hpp"

namespace pagepop::app::test {

using namespace pagepop::engine;
namespace {

using pagepop::test::LogCapture;

class Showcase : public AnimationTest {
protected:
    // GoogleTest builds a new fixture for each test, so the screen has this size before any scene
    // is loaded. The layout test depends on it, as it compares screen rectangles.
    Showcase() { Screen::setSize(1280, 720); }
};

TEST_F(Showcase, TheShippedSceneHasOneElementPerAnimationWithItsComponent) {
    const ShowcaseScene scene = ShowcaseScene::load(engine, ShowcaseScene::defaultFile());
    // The lambdas below capture nothing, so they convert to plain function pointers.
    struct Case {
        const char* element;
        bool (*has)(const CanvasAnimation&);
    };
    const Case cases[] = {
        {"slide", [](const CanvasAnimation& c) { return c.slideAnimation() != nullptr; }},
        {"bounce", [](const CanvasAnimation& c) { return c.bounceAnimation() != nullptr; }},
        {"fade", [](const CanvasAnimation& c) { return c.fadeAnimation() != nullptr; }},
        {"move", [](const CanvasAnimation& c) { return c.moveAnimation() != nullptr; }},
        {"flip", [](const CanvasAnimation& c) { return c.flipAnimation() != nullptr; }},
        {"swing", [](const CanvasAnimation& c) { return c.swingAnimation() != nullptr; }},
    };
    // Together with the lookups below, the equal count means that the scene has no element beyond
    // these six.
    EXPECT_EQ(scene.elementNames().size(), std::size(cases));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        const CanvasAnimation* ca = scene.element(c.element);
        // An assertion that ends the test, because the next lines dereference the pointer.
        ASSERT_NE(ca, nullptr);
        EXPECT_TRUE(c.has(*ca));
        EXPECT_TRUE(ca->object().activeInHierarchy());
    }
    // An empty script would let the loop below pass without checking a single press.
    EXPECT_FALSE(scene.script().empty());
    for (const auto& press : scene.script()) EXPECT_NE(scene.button(press.button), nullptr) << press.button;
}

// The comparisons are strict, so rectangles that merely share an edge do not overlap. With a from
// x 0 to 10 and b starting at x 10, the test 10 < 0 + 10 fails and the answer is false.
bool overlap(const Rect& a, const Rect& b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Played through its script frame by frame, the shipped showcase shows every card from the
// first frame, and no card, wherever its animation takes it, covers the title's text or a
// button (its own or another card's).
TEST_F(Showcase, TheShippedLayoutKeepsCardsOffTheTitleAndTheButtons) {
    const ShowcaseScene scene = ShowcaseScene::load(engine, ShowcaseScene::defaultFile());
    const float dt = 1.0f / static_cast<float>(scene.frameRate());
    // Runs before the first-frame alpha check and before frame 1 of the loop, with the same time
    // step as the loop.
    warmUp(dt);
    const SceneObject* title = engine.activeScene().find("title");
    ASSERT_NE(title, nullptr);
    const TextLabel* titleText = title->getComponentInChildren<TextLabel>();
    ASSERT_NE(titleText, nullptr);
    const Rect titleBox = title->getComponent<RectTransform>()->screenRect();
    const float textWidth = titleText->preferredWidth();
    // The title's box may be wider than its text, so the rectangle takes the text's width around
    // the box's centre and keeps the box's height. A box from 0 to 1280 with text 300 wide gives
    // 490 to 790. This holds for text centred in its box.
    const Rect titleRect{titleBox.center().x - textWidth / 2, titleBox.y, textWidth, titleBox.height};

    for (const std::string& name : scene.elementNames())
        EXPECT_FLOAT_EQ(scene.element(name)->getComponent<UiGroup>()->effectiveAlpha(), 1.0f) << name << " in the first frame";

    // Index of the next press to play. It only moves forward, so the script's entries have to be
    // in order of time: a late entry placed before an early one would hold the early one back.
    std::size_t next = 0;
    const auto& script = scene.script();
    int problems = 0;
    // Five problems end the run, so that a bad layout does not report the same overlap for
    // hundreds of frames. The count is tested between frames, so the frame that reaches five still
    // reports all of its overlaps.
    for (int frame = 1; frame < static_cast<int>(scene.duration() * scene.frameRate()) && problems < 5; ++frame) {
        // Multiplied out from the frame number instead of summed, so rounding does not build up
        // over a long run. Presses due by this time are clicked before the frame runs, and the
        // frame already shows their effect.
        const double t = frame * static_cast<double>(dt);
        while (next < script.size() && script[next].at <= t) scene.button(script[next++].button)->click();
        engine.runFrame(dt);
        for (const std::string& name : scene.elementNames()) {
            const CanvasAnimation* card = scene.element(name);
            // A card that has left the screen is inactive and covers nothing, whatever its
            // rectangle says.
            if (!card->object().activeInHierarchy()) continue;
            const Rect r = card->getComponent<RectTransform>()->screenRect();
            if (overlap(r, titleRect)) {
                ADD_FAILURE() << name << " covers the title at " << t << " s";
                ++problems;
            }
            // Goes through the buttons of all cards, because a moving card can reach a neighbour's
            // button as well as its own.
            for (const std::string& b : scene.buttonNames()) {
                const Rect br = scene.button(b)->getComponent<RectTransform>()->screenRect();
                if (overlap(r, br)) {
                    ADD_FAILURE() << name << " covers the button " << b << " at " << t << " s";
                    ++problems;
                }
            }
        }
    }
    // A press timed after the last frame would stay unplayed, and the overlap checks would then
    // have missed its animation.
    EXPECT_EQ(next, script.size()) << "the whole script was played";
}

TEST_F(Showcase, ButtonsCallTheirElementsOperations) {
    const ShowcaseScene scene = ShowcaseScene::load(engine, ShowcaseScene::defaultFile());
    warmUp(1.0f / 30);
    // Dereferences the lookup without a check, so the names used below have to exist in the scene.
    const auto el = [&](const char* name) -> CanvasAnimation& { return *scene.element(name); };
    // The effects capture el by reference, which a plain function pointer cannot hold, hence
    // std::function. They must not outlive el and scene.
    struct Case {
        const char* button;
        std::function<bool()> effect;
    };
    const Case cases[] = {
        {"slide-out", [&] { return el("slide").slideAnimation()->isPlaying(); }},
        {"bounce-out", [&] { return el("bounce").bounceAnimation()->isPlaying(); }},
        {"fade-start", [&] { return el("fade").fadeAnimation()->routineCount() == 1; }},
        {"move-there", [&] { return el("move").moveAnimation()->isPlaying(); }},
        {"flip-left", [&] { return el("flip").getFlipPhase() == FlipPhase::TURN_AWAY; }},
        {"swing-rotate", [&] { return el("swing").swingAnimation()->routineCount() == 2; }},  // beside the horizontal one
        {"swing-stop", [&] { return el("swing").swingAnimation()->stopRequested(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // Checked before the click so that an effect already present cannot pass for the button's
        // work. No frame runs between the click and the second check, so the operation has to show
        // within the click itself.
        EXPECT_FALSE(c.effect());
        scene.button(c.button)->click();
        EXPECT_TRUE(c.effect());
    }
}

TEST_F(Showcase, InButtonsWakeTheirElementAndQueuedOnesWaitForTheOther) {
    const ShowcaseScene scene = ShowcaseScene::load(engine, ShowcaseScene::defaultFile());
    CanvasAnimation& slide = *scene.element("slide");
    CanvasAnimation& bounce = *scene.element("bounce");
    warmUp(1.0f / 30);
    scene.button("slide-out")->click();
    // The slide-out deactivates its element when it ends, which is the state the in-button has to
    // wake it from. The limit of 300 frames is 10 s of animation.
    framesUntil([&] { return !slide.object().activeSelf(); }, 1.0f / 30, 300);
    ASSERT_FALSE(slide.object().activeSelf());
    scene.button("slide-in-after-bounce")->click();
    // The click itself activates the element, before any frame runs. The slide is then queued but
    // not yet playing.
    EXPECT_TRUE(slide.object().activeSelf());
    EXPECT_TRUE(slide.isQueueing());
    // 40 frames are about 1.3 s, time in which a slide that did not wait would have started.
    frames(40, 1.0f / 30);
    EXPECT_FALSE(slide.isPlaying()) << "waits for the bounce element";
    scene.button("bounce-out")->click();
    // The bounce-out has to finish before the queued slide starts, so by the time the slide plays
    // the bounce element is already inactive.
    framesUntil([&] { return slide.isPlaying(); }, 1.0f / 30, 300);
    EXPECT_TRUE(slide.isPlaying());
    EXPECT_FALSE(bounce.object().activeSelf());
}

TEST_F(Showcase, FaultyFilesAreRefusedNamingTheEntryAndMakeNothing) {
    // A complete, valid button. The duplicate case uses it twice and the negative time case
    // presses it, so that the fault under test is the only one in the file.
    const std::string button = R"({"name": "b", "action": "slideIn", "posisi": "KIRI"})";
    // Wraps elements and a script into a whole file; without a second argument the script is
    // empty.
    const auto file = [&](const std::string& element, const std::string& script = "[]") {
        return R"({"elements": [)" + element + R"(], "script": )" + script + "}";
    };
    // A valid slide element with room for more. The extra text goes in right after the size, so it
    // has to start with a comma, or be empty.
    const auto slide = [&](const std::string& extra) {
        return R"({"name": "s", "animation": "slide", "position": [0, 0], "size": [10, 10])" + extra + "}";
    };
    struct Case {
        const char* name;
        std::string json;
        // A part of the expected message, searched for anywhere in the text; the file's name at
        // the front is checked separately.
        const char* message;
    };
    const Case cases[] = {
        {"not json", "{", "not JSON"},
        {"no elements", "{}", "missing \"elements\""},
        {"unknown animation", R"({"elements": [{"name": "s", "animation": "wobble", "position": [0,0], "size": [1,1]}]})",
         "element 's'.animation: unknown value \"wobble\""},
        {"bad position", R"({"elements": [{"name": "s", "animation": "slide", "position": [0], "size": [1,1]}]})",
         "element 's'.position: expected [x, y]"},
        {"unknown setting", file(slide(R"(, "settings": {"sped": 3})")), "unknown setting \"sped\""},
        {"setting of the wrong type", file(slide(R"(, "settings": {"speed": "fast"})")), "settings.speed: expected a number"},
        {"unknown action", file(slide(R"(, "buttons": [{"name": "b", "action": "wiggle"}])")), "unknown action \"wiggle\""},
        {"action for another animation", file(slide(R"(, "buttons": [{"name": "b", "action": "flip", "direction": "FLIP_UP"}])")),
         "flip needs a flip element"},
        {"missing argument", file(slide(R"(, "buttons": [{"name": "b", "action": "slideIn"}])")), "missing \"posisi\""},
        {"after nobody", file(slide(R"(, "buttons": [{"name": "b", "action": "slideIn", "posisi": "KIRI", "after": "x"}])")),
         "no element named 'x'"},
        {"duplicate element", file(slide("") + "," + slide("")), "element 's': the name is taken"},
        {"duplicate button", file(slide(R"(, "buttons": [)" + button + "," + button + "]")), "button 'b': the name is taken"},
        {"script presses nothing", file(slide(""), R"([{"at": 1, "press": "nobody"}])"), "no button named 'nobody'"},
        {"screen past int", R"({"screen": [1e30, 120], "elements": []})", "test.json: screen: expected a size from 1 to"},
        {"screen of a fraction", R"({"screen": [0.5, 120], "elements": []})", "test.json: screen: expected a size"},
        {"position past float", R"({"elements": [{"name": "s", "animation": "slide", "position": [1e300, 0], "size": [1,1]}]})",
         "element 's'.position: expected [x, y]"},
        {"negative time", file(slide(R"(, "buttons": [)" + button + "]"), R"([{"at": -1, "press": "b"}])"),
         "expected a time from 0 on"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            (void)ShowcaseScene::build(engine, c.json, "test.json");
            // Reached only when the build returns, which means that the faulty file was taken.
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            // rfind with start 0 can match only at the very beginning, so this checks that the
            // message starts with the file's name.
            EXPECT_EQ(what.rfind("test.json", 0), 0u) << what;
            EXPECT_NE(what.find(c.message), std::string::npos) << what;
        }
        // All cases share one engine, so an object left over from a refused file would show here
        // and in the cases after it.
        EXPECT_EQ(engine.activeScene().rootCount(), 0u);
    }
}

// A small scene rendered headless: a red element at the centre that a scripted tap on its
// button bounces away; the video shows it, then the background.
TEST_F(Showcase, AHeadlessRunTapsTheScriptedButtonsAndWritesTheVideo) {
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "pagepop-showcase-test";
    std::filesystem::create_directories(dir);
    const auto scenePath = dir / "scene.json";
    const auto videoPath = dir / "run.mp4";
    // The folder outlives a test run. A video left from an earlier run could otherwise be read as
    // the result of this one.
    std::filesystem::remove(videoPath);
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the file before the showcase reads it.
    std::ofstream(scenePath) << R"({
        "screen": [160, 120], "background": [0, 0, 0.6, 1], "frameRate": 20, "duration": 1.5,
        "elements": [{
            "name": "box", "animation": "bounce", "position": [0, 20], "size": [60, 40], "colour": [1, 0, 0, 1],
            "settings": {"speed": 20}, "controller": {"disableTransparent": true},
            "buttons": [{"name": "out", "action": "bounceOut", "membesar": false, "isBouncing": false,
                         "position": [0, -40]}]
        }],
        "script": [{"at": 0.5, "press": "out"}]
    })";
    ShowcaseOptions options;
    options.scene = scenePath;
    options.video = videoPath;
    ASSERT_EQ(runAnimationShowcase(options), 0);

    cv::VideoCapture video(videoPath.string());
    ASSERT_TRUE(video.isOpened());
    std::vector<cv::Vec3b> centre;  // BGR at the element's centre, frame by frame
    // Image rows count downward while the element's y of 20 counts upward, so its centre is at row
    // 120 / 2 - 20 = 40 and column 80.
    for (cv::Mat f; video.read(f);) centre.push_back(f.at<cv::Vec3b>(f.rows / 2 - 20, f.cols / 2));
    // 1.5 s at 20 frames per second make 30 frames.
    ASSERT_EQ(centre.size(), 30u);
    // Frame 5 is at 0.25 s, before the tap at 0.5 s, and frame 29 at 1.45 s, well after it. The
    // bounds are wide because video coding changes colours a little: the background's blue of 0.6
    // is 153, and 110 is enough.
    EXPECT_GT(centre[5][2], 180) << "red before the tap";
    EXPECT_LT(centre[5][0], 80);
    EXPECT_LT(centre[29][2], 80) << "gone after it";
    EXPECT_GT(centre[29][0], 110) << "the background shows";
}

TEST_F(Showcase, RunsThatCannotStartReportFailure) {
    LogCapture log;
    ShowcaseOptions missing;
    missing.scene = "/nonexistent/scene.json";
    EXPECT_EQ(runAnimationShowcase(missing), 1);
    EXPECT_TRUE(log.contains(LogKind::Error, "cannot be read"));

    // A window without a display.
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // Copied into strings because the pointers from getenv may no longer hold once the variables
    // are removed. An empty optional means that the variable was not set, which differs from set
    // but empty.
    const std::optional<std::string> savedDisplay = display ? std::optional<std::string>(display) : std::nullopt;
    const std::optional<std::string> savedWayland = wayland ? std::optional<std::string>(wayland) : std::nullopt;
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    ShowcaseOptions window;
    window.headless = false;
    // Drops the first run's messages, so the check below can only match the second run.
    log.clear();
    // An expectation that lets the test go on, so the environment is put back for later tests in
    // this process even when it fails.
    EXPECT_EQ(runAnimationShowcase(window), 1);
    EXPECT_TRUE(log.contains(LogKind::Error, "animation showcase"));
    if (savedDisplay) setenv("DISPLAY", savedDisplay->c_str(), 1);
    if (savedWayland) setenv("WAYLAND_DISPLAY", savedWayland->c_str(), 1);
}

}  // namespace
}  // namespace pagepop::app::test

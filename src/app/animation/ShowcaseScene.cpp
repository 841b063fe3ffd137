/*
 * Builds the showcase scene from JSON in two passes. The first parses and checks the whole
 * document into specs, keeping settings and button actions as closures over plain values, so a
 * fault is reported before any object exists. The second creates the elements, then the buttons,
 * whose clicks need handles to the elements' controllers, and activates the elements last. The
 * returned scene holds the handles by name, together with the script sorted by time.
 */
#include "app/animation/ShowcaseScene.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/core/JsonFields.hpp"
#include "engine/render/Camera.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/TextLabel.hpp"
#include "engine/ui/UiImage.hpp"

namespace pagepop::app {

using namespace pagepop::engine;

namespace {

using Json = nlohmann::json;

// Upper limit for either screen side. It is a power of two and so exact as a float, the type in
// which the sizes are compared before they are cast to int.
constexpr int kMaxScreenSide = 16384;

// Failures read "<file>: <field>: <problem>", as in every data file (JsonFields).
const Json& field(const JsonFields& r, const Json& object, const char* key, const std::string& where) {
    const auto it = object.find(key);
    // The code relies on fail not returning: the next line would otherwise dereference the end
    // iterator. The other checks here lean on it in the same way.
    if (it == object.end()) r.fail(where, std::string("missing \"") + key + "\"");
    return *it;
}

// Finite and within float range: converting anything larger to float is undefined.
bool isFloat(const Json& j) {
    if (!j.is_number()) return false;
    const double v = j.get<double>();
    // For example, 1e39 is a finite double but exceeds the largest float, about 3.4e38, so it is
    // refused.
    return std::isfinite(v) && std::fabs(v) <= std::numeric_limits<float>::max();
}

float number(const JsonFields& r, const Json& j, const std::string& where) {
    if (!isFloat(j)) r.fail(where, "expected a number");
    return j.get<float>();
}

Vec2 vec2(const JsonFields& r, const Json& j, const std::string& where) {
    // The size is tested before the elements are touched, because indexing a const array beyond
    // its end is undefined.
    if (!j.is_array() || j.size() != 2 || !isFloat(j[0]) || !isFloat(j[1])) r.fail(where, "expected [x, y]");
    return {j[0].get<float>(), j[1].get<float>()};
}

Color colour(const JsonFields& r, const Json& j, const std::string& where) {
    if (!j.is_array() || (j.size() != 3 && j.size() != 4) ||
        !std::all_of(j.begin(), j.end(), [](const Json& c) { return isFloat(c); }))
        r.fail(where, "expected [r, g, b] or [r, g, b, a]");
    // Three components mean opaque: [1, 0.5, 0] becomes {1, 0.5, 0, 1}.
    return {j[0].get<float>(), j[1].get<float>(), j[2].get<float>(), j.size() == 4 ? j[3].get<float>() : 1.0f};
}

// Looks a text up in a name table and returns the matching enumerator. The match is exact,
// including case, so "atas" is not ATAS. On failure the message lists the table's names in table
// order.
template <class E, std::size_t N>
E named(const JsonFields& r, const Json& j, const std::pair<const char*, E> (&names)[N], const std::string& where) {
    const std::string name = r.text(j, where);
    for (const auto& [n, value] : names)
        if (name == n) return value;
    std::string known;
    for (const auto& entry : names) known += std::string(known.empty() ? "" : ", ") + entry.first;
    r.fail(where, "unknown value \"" + name + "\" (one of " + known + ")");
}

// The strings in these tables are the spellings the scene file must use, and they also appear in
// error messages, so renaming one breaks existing files.
constexpr std::pair<const char*, Posisi> kPosisi[] = {
    {"ATAS", Posisi::ATAS},
    {"BAWAH", Posisi::BAWAH},
    {"KIRI", Posisi::KIRI},
    {"KANAN", Posisi::KANAN},
    {"ATAS_KANAN", Posisi::ATAS_KANAN},
    {"ATAS_KIRI", Posisi::ATAS_KIRI},
    {"BAWAH_KANAN", Posisi::BAWAH_KANAN},
    {"BAWAH_KIRI", Posisi::BAWAH_KIRI},
};
constexpr std::pair<const char*, SwingDirection> kSwingDirections[] = {
    {"NONE", SwingDirection::NONE},
    {"HORIZONTAL", SwingDirection::HORIZONTAL},
    {"VERTICAL", SwingDirection::VERTICAL},
    {"TO_SCREEN", SwingDirection::TO_SCREEN},
    {"ROTATION", SwingDirection::ROTATION},
};
constexpr std::pair<const char*, FlipDirection> kFlipDirections[] = {
    {"FLIP_RIGHT", FlipDirection::FLIP_RIGHT},
    {"FLIP_LEFT", FlipDirection::FLIP_LEFT},
    {"FLIP_UP", FlipDirection::FLIP_UP},
    {"FLIP_DOWN", FlipDirection::FLIP_DOWN},
};

// The animation types an element can have. A new one needs a row in kKinds and a case in both
// settingsOf and addAnimation, and its actions belong in kindFor and actionFor.
enum class Kind { Slide, Bounce, Fade, Move, Flip, Swing };
constexpr std::pair<const char*, Kind> kKinds[] = {
    {"slide", Kind::Slide}, {"bounce", Kind::Bounce}, {"fade", Kind::Fade},
    {"move", Kind::Move},   {"flip", Kind::Flip},     {"swing", Kind::Swing},
};

// A checked setting, waiting to be written into the component on the element.
using Apply = std::function<void(SceneObject&)>;
using Parse = std::function<Apply(const JsonFields&, const Json&, const std::string&)>;
using Settings = std::map<std::string, Parse>;

// Makes a setting's parser in two stages. The outer closure checks the JSON while the file is
// being read; the inner one keeps just the number and writes it once the object exists. The
// component C must be on the object by then, since the lookup's result is dereferenced unchecked.
template <class C>
Parse floatField(float C::*f) {
    return [f](const JsonFields& r, const Json& j, const std::string& w) -> Apply {
        const float v = number(r, j, w);
        return [f, v](SceneObject& o) { o.getComponent<C>()->*f = v; };
    };
}
template <class C>
Parse flagField(bool C::*f) {
    return [f](const JsonFields& r, const Json& j, const std::string& w) -> Apply {
        const bool v = r.boolean(j, w);
        return [f, v](SceneObject& o) { o.getComponent<C>()->*f = v; };
    };
}
template <class C>
Parse vec2Field(Vec2 C::*f) {
    return [f](const JsonFields& r, const Json& j, const std::string& w) -> Apply {
        const Vec2 v = vec2(r, j, w);
        return [f, v](SceneObject& o) { o.getComponent<C>()->*f = v; };
    };
}
// The table is captured by reference and must outlive the parser, which is why the tables passed
// here have static storage.
template <class C, class E, std::size_t N>
Parse namedField(E C::*f, const std::pair<const char*, E> (&names)[N]) {
    return [f, &names](const JsonFields& r, const Json& j, const std::string& w) -> Apply {
        const E v = named(r, j, names, w);
        return [f, v](SceneObject& o) { o.getComponent<C>()->*f = v; };
    };
}

// Gives the settings an animation type accepts, keyed by their names in the file. The maps are
// built on the first call and live until the program ends, so the returned reference stays valid.
const Settings& settingsOf(Kind kind) {
    static const Settings slide{{"speed", floatField(&SlideAnimation::speed)},
                                {"bounciness", floatField(&SlideAnimation::bounciness)}};
    static const Settings bounce{{"speed", floatField(&BounceAnimation::speed)}};
    static const Settings fade{{"speed", floatField(&FadeAnimation::speed)},
                               {"delay", floatField(&FadeAnimation::delay)},
                               {"autoStart", flagField(&FadeAnimation::autoStart)}};
    static const Settings move{{"speed", floatField(&MoveAnimation::speed)},
                               {"distance", vec2Field(&MoveAnimation::distance)}};
    static const Settings flip{{"speed", floatField(&FlipAnimation::speed)},
                               {"autoRotateAtStart", flagField(&FlipAnimation::autoRotateAtStart)},
                               {"autoRotate360", flagField(&FlipAnimation::autoRotate360)},
                               {"autoRotateDirection", namedField(&FlipAnimation::autoRotateDirection, kFlipDirections)}};
    static const Settings swing{{"distance", floatField(&SwingAnimation::distance)},
                                {"speed", floatField(&SwingAnimation::speed)},
                                {"delaySecond", floatField(&SwingAnimation::delaySecond)},
                                {"direction", namedField(&SwingAnimation::direction, kSwingDirections)}};
    switch (kind) {
        case Kind::Slide: return slide;
        case Kind::Bounce: return bounce;
        case Kind::Fade: return fade;
        case Kind::Move: return move;
        case Kind::Flip: return flip;
        case Kind::Swing: return swing;
    }
    // Reached only for a value outside the enumeration; the cases above cover all six kinds.
    return slide;
}

// These settings belong to the controller rather than the animation, so they are the same for an
// element of any kind.
const Settings& controllerSettings() {
    static const Settings s{{"forceStopAnimationAfterSecond", floatField(&CanvasAnimation::forceStopAnimationAfterSecond)},
                            {"disableTransparent", flagField(&CanvasAnimation::disableTransparent)},
                            {"keepTransparent", flagField(&CanvasAnimation::keepTransparent)}};
    return s;
}

// Checks each entry against the known settings and collects the setters without running them. Json
// keeps object keys sorted, so the setters come out in key order, not file order; that makes no
// difference as long as each one writes a field of its own.
std::vector<Apply> parseSettings(const JsonFields& r, const Json& settings, const Settings& known, const std::string& where) {
    if (!settings.is_object()) r.fail(where, "expected an object");
    std::vector<Apply> out;
    for (const auto& [key, value] : settings.items()) {
        const auto it = known.find(key);
        if (it == known.end()) {
            std::string names;
            for (const auto& entry : known) names += std::string(names.empty() ? "" : ", ") + entry.first;
            r.fail(where, "unknown setting \"" + key + "\" (one of " + names + ")");
        }
        out.push_back(it->second(r, value, JsonFields::join(where, key)));
    }
    return out;
}

// The component added here must be the one that settingsOf names for the same kind, because the
// setters look it up on the object.
void addAnimation(SceneObject& o, Kind kind) {
    switch (kind) {
        case Kind::Slide: o.addComponent<SlideAnimation>(); break;
        case Kind::Bounce: o.addComponent<BounceAnimation>(); break;
        case Kind::Fade: o.addComponent<FadeAnimation>(); break;
        case Kind::Move: o.addComponent<MoveAnimation>(); break;
        case Kind::Flip: o.addComponent<FlipAnimation>(); break;
        case Kind::Swing: o.addComponent<SwingAnimation>(); break;
    }
}

// Searches the table by value, so that messages use the same spelling as the file.
const char* kindName(Kind kind) {
    for (const auto& [name, k] : kKinds)
        if (k == kind) return name;
    return "?";
}

// A label filling its parent's rectangle.
void addLabel(SceneObject& parent, const std::string& caption, float size, Color c) {
    SceneObject& o = parent.createChild(parent.name() + " label");
    RectTransform& rect = RectTransform::of(o);
    // Anchors at opposite corners with a size delta of zero tie the label to its parent's size,
    // whatever that is.
    rect.setAnchors({0, 0}, {1, 1});
    rect.setSizeDelta({0, 0});
    auto& label = o.addComponent<TextLabel>();
    label.setText(caption);
    label.setFontSize(size);
    label.setAlignment(TextAnchor::MiddleCenter);
    label.setColor(c);
}

// The animation an action needs on its element (none: any element).
std::optional<Kind> kindFor(const std::string& action) {
    if (action == "slideIn" || action == "slideOut") return Kind::Slide;
    if (action == "bounceIn" || action == "bounceOut") return Kind::Bounce;
    if (action == "swing") return Kind::Swing;
    if (action == "moveToSet" || action == "moveToDefault") return Kind::Move;
    if (action == "autoFade") return Kind::Fade;
    if (action == "flip") return Kind::Flip;
    // Both stopAnimation and an unknown action end here. The first works with any element; the
    // second is rejected later by actionFor.
    return std::nullopt;
}

using Click = std::function<void()>;
using Controller = Handle<CanvasAnimation>;
// Makes a button's click from its element and, for a queued operation, the element it
// follows. Elements are held by handle: a click once the element is gone does nothing, and
// a queued operation whose element to follow has gone fails as the controller says.
using ClickMaker = std::function<Click(Controller self, Controller after)>;

// Checks the button's action and arguments; the maker turns them into the click.
ClickMaker actionFor(const JsonFields& r, const Json& b, const std::string& action, bool queued, const std::string& where) {
    // This helper refers to the JSON and the reader, so it is for use during parsing only. The
    // click makers below capture by value and keep nothing of the document, which is gone by the
    // time a button is pressed.
    const auto arg = [&](const char* key) -> const Json& { return field(r, b, key, where); };
    // An earlier bounceOut may have left the element inactive, so the "in" actions activate it
    // before they start their animation.
    const auto wakeUp = [](CanvasAnimation& ca) {
        if (!ca.object().activeSelf()) ca.object().setActive(true);
    };
    if (action == "slideIn" || action == "slideOut") {
        const Posisi p = named(r, arg("posisi"), kPosisi, where + ".posisi");
        const bool in = action == "slideIn";
        return [=](Controller self, Controller after) -> Click {
            return [=] {
                CanvasAnimation* ca = self.get();
                if (!ca) return;
                if (in) wakeUp(*ca);
                // Both flags were fixed while parsing, so exactly one of these four calls runs.
                // The element to follow is resolved at the click, not when the button is made.
                if (in && queued) ca->slideIn(p, after.get());
                if (in && !queued) ca->slideIn(p);
                if (!in && queued) ca->slideOut(p, after.get());
                if (!in && !queued) ca->slideOut(p);
            };
        };
    }
    if (action == "bounceIn" || action == "bounceOut") {
        // Both flags are required for either direction; leaving one out is an error, not a false.
        const bool membesar = r.boolean(arg("membesar"), where + ".membesar");
        const bool isBouncing = r.boolean(arg("isBouncing"), where + ".isBouncing");
        const bool in = action == "bounceIn";
        return [=](Controller self, Controller after) -> Click {
            return [=] {
                CanvasAnimation* ca = self.get();
                if (!ca) return;
                if (in) wakeUp(*ca);
                if (in && queued) ca->bounceIn(membesar, isBouncing, after.get());
                if (in && !queued) ca->bounceIn(membesar, isBouncing);
                if (!in && queued) ca->bounceOut(membesar, isBouncing, after.get());
                if (!in && !queued) ca->bounceOut(membesar, isBouncing);
            };
        };
    }
    if (action == "swing") {
        const SwingDirection d = named(r, arg("direction"), kSwingDirections, where + ".direction");
        return [=](Controller self, Controller after) -> Click {
            return [=] {
                if (CanvasAnimation* ca = self.get()) queued ? ca->swing(d, after.get()) : ca->swing(d);
            };
        };
    }
    if (action == "moveToSet") {
        // The key is tested first because operator[] on a const Json requires it to exist. Without
        // a distance, the click calls the overload that takes none and leaves the offset to the
        // controller.
        const std::optional<Vec2> distance =
            b.contains("distance") ? std::optional<Vec2>(vec2(r, b["distance"], where + ".distance")) : std::nullopt;
        return [=](Controller self, Controller after) -> Click {
            return [=] {
                CanvasAnimation* ca = self.get();
                if (!ca) return;
                if (distance && queued) ca->moveToSet(*distance, after.get());
                if (distance && !queued) ca->moveToSet(*distance);
                if (!distance && queued) ca->moveToSet(after.get());
                if (!distance && !queued) ca->moveToSet();
            };
        };
    }
    if (action == "moveToDefault") {
        return [=](Controller self, Controller after) -> Click {
            return [=] {
                if (CanvasAnimation* ca = self.get()) queued ? ca->moveToDefault(after.get()) : ca->moveToDefault();
            };
        };
    }
    if (action == "autoFade") {
        return [=](Controller self, Controller after) -> Click {
            return [=] {
                if (CanvasAnimation* ca = self.get()) queued ? ca->autoFade(after.get()) : ca->autoFade();
            };
        };
    }
    if (action == "flip") {
        const FlipDirection d = named(r, arg("direction"), kFlipDirections, where + ".direction");
        // An absent flip360 means false; one that is present must still be a boolean.
        const bool spin = b.contains("flip360") && r.boolean(b["flip360"], where + ".flip360");
        return [=](Controller self, Controller after) -> Click {
            return [=] {
                if (CanvasAnimation* ca = self.get()) queued ? ca->flip(d, spin, after.get()) : ca->flip(d, spin);
            };
        };
    }
    if (action == "stopAnimation") {
        // A stop has no queued form, so an "after" is refused at load time instead of being
        // ignored at the click.
        if (queued) r.fail(where, "stopAnimation cannot wait for another element");
        return [](Controller self, Controller) -> Click {
            return [=] {
                if (CanvasAnimation* ca = self.get()) ca->stopAnimation();
            };
        };
    }
    // The list of actions is written out by hand, so a new action has to be added to this message
    // as well as to a branch above.
    r.fail(where, "unknown action \"" + action +
                    "\" (one of slideIn, slideOut, bounceIn, bounceOut, swing, moveToSet, moveToDefault, autoFade, "
                    "flip, stopAnimation)");
}

// A button as read from the file, before any object exists. Its action is already checked;
// makeClick still waits for the controllers' handles, which build supplies in its second pass.
struct ButtonSpec {
    std::string name;
    std::string label;
    // When empty, build places the button beneath its element.
    std::optional<Vec2> position;
    std::string after;  // empty: immediate
    ClickMaker makeClick;
};

// An element as read from the file. The two setter lists are kept apart because they are run at
// different moments: settings once the animation has been added, controller once the
// CanvasAnimation has.
struct ElementSpec {
    std::string name;
    std::string label;
    Kind kind;
    Vec2 position;
    Vec2 size;
    Color colour = Color::white();
    std::vector<Apply> settings;
    std::vector<Apply> controller;
    std::vector<ButtonSpec> buttons;
};

// Reads one element and its buttons without creating anything. Until the name is known, faults are
// located by index, as in elements[2]; after that they quote the element's name, which is easier
// to find in a long file.
ElementSpec parseElement(const JsonFields& r, const Json& e, const std::string& at) {
    if (!e.is_object()) r.fail(at, "expected an object");
    ElementSpec spec;
    spec.name = r.text(field(r, e, "name", at), at + ".name");
    const std::string where = "element '" + spec.name + "'";
    spec.label = e.contains("label") ? r.text(e["label"], where + ".label") : spec.name;
    spec.kind = named(r, field(r, e, "animation", where), kKinds, where + ".animation");
    spec.position = vec2(r, field(r, e, "position", where), where + ".position");
    spec.size = vec2(r, field(r, e, "size", where), where + ".size");
    if (e.contains("colour")) spec.colour = colour(r, e["colour"], where + ".colour");
    // The kind must be known by now, since it decides which keys are accepted.
    if (e.contains("settings")) spec.settings = parseSettings(r, e["settings"], settingsOf(spec.kind), where + ".settings");
    if (e.contains("controller"))
        spec.controller = parseSettings(r, e["controller"], controllerSettings(), where + ".controller");
    // Mixing an existing value with a new empty array makes this expression a temporary copy;
    // binding it to a const reference keeps it alive to the end of the function.
    const Json& buttons = e.contains("buttons") ? e["buttons"] : Json::array();
    if (!buttons.is_array()) r.fail(where + ".buttons", "expected a list");
    for (std::size_t k = 0; k < buttons.size(); ++k) {
        const Json& b = buttons[k];
        const std::string bat = where + ".buttons[" + std::to_string(k) + "]";
        if (!b.is_object()) r.fail(bat, "expected an object");
        ButtonSpec button;
        button.name = r.text(field(r, b, "name", bat), bat + ".name");
        const std::string bw = where + ": button '" + button.name + "'";
        button.label = b.contains("label") ? r.text(b["label"], bw + ".label") : button.name;
        if (b.contains("position")) button.position = vec2(r, b["position"], bw + ".position");
        if (b.contains("after")) button.after = r.text(b["after"], bw + ".after");
        const std::string action = r.text(field(r, b, "action", bw), bw + ".action");
        // Checked before the arguments, so that a flip on a bounce element is reported as the
        // wrong kind of element and not as a missing direction.
        if (const auto need = kindFor(action); need && *need != spec.kind)
            r.fail(bw, action + " needs a " + kindName(*need) + " element, not a " + kindName(spec.kind) + " one");
        button.makeClick = actionFor(r, b, action, !button.after.empty(), bw);
        spec.buttons.push_back(std::move(button));
    }
    return spec;
}

}  // namespace

// The environment variable takes precedence over the source directory fixed at build time, and an
// empty one counts as unset. A value of "data" gives data/scenes/animations.json.
std::filesystem::path ShowcaseScene::defaultFile() {
    const char* dir = std::getenv("PAGEPOP_ASSETS_DIR");
    const std::filesystem::path assets =
        dir && *dir ? std::filesystem::path(dir) : std::filesystem::path(PAGEPOP_SOURCE_DIR) / "assets";
    return assets / "scenes" / "animations.json";
}

ShowcaseScene ShowcaseScene::load(Engine& engine, const std::filesystem::path& file) {
    // Binary mode passes the bytes on unchanged, without line-end translation. A file that opens
    // but is empty gets as far as build and is reported there as not being JSON.
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error(file.string() + ": cannot be read");
    std::ostringstream content;
    content << in.rdbuf();
    return build(engine, content.str(), file.string());
}

// Works on text, so a scene can be built without a file; source serves only to label the error
// messages.
ShowcaseScene ShowcaseScene::build(Engine& engine, const std::string& json, const std::string& source) {
    const JsonFields r(source);
    Json root;
    try {
        // The parser's exception is caught so that its message, too, names the source.
        root = Json::parse(json);
    } catch (const Json::parse_error& e) {
        r.fail("", std::string("not JSON: ") + e.what());
    }
    if (!root.is_object()) r.fail("", "expected an object");

    // Everything is read and checked first, so that a faulty file makes nothing.
    ShowcaseScene scene;
    if (root.contains("screen")) {
        const Vec2 size = vec2(r, root["screen"], "screen");
        // The range is checked before the casts below, which drop fractions: 1280.5 becomes 1280.
        if (!(size.x >= 1 && size.y >= 1 && size.x <= kMaxScreenSide && size.y <= kMaxScreenSide))
            r.fail("screen", "expected a size from 1 to " + std::to_string(kMaxScreenSide));
        scene.width_ = static_cast<int>(size.x);
        scene.height_ = static_cast<int>(size.y);
    }
    if (root.contains("frameRate")) scene.frameRate_ = number(r, root["frameRate"], "frameRate");
    // Also tested when the file gives no rate, because the length of a frame is later computed as
    // 1 divided by it.
    if (!(scene.frameRate_ > 0)) r.fail("frameRate", "expected a positive rate");
    if (root.contains("duration")) scene.duration_ = number(r, root["duration"], "duration");
    if (!(scene.duration_ > 0)) r.fail("duration", "expected a positive number of seconds");
    if (root.contains("background")) scene.background_ = colour(r, root["background"], "background");
    const std::string title = root.contains("title") ? r.text(root["title"], "title") : std::string();

    const Json& elements = field(r, root, "elements", "");
    if (!elements.is_array()) r.fail("elements", "expected a list");
    std::vector<ElementSpec> specs;
    // Button names must be unique across the whole scene, not just within an element, because the
    // script refers to a button by name alone.
    std::set<std::string, std::less<>> buttonNames;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        ElementSpec spec = parseElement(r, elements[i], "elements[" + std::to_string(i) + "]");
        const std::string where = "element '" + spec.name + "'";
        if (std::any_of(specs.begin(), specs.end(), [&](const ElementSpec& s) { return s.name == spec.name; }))
            r.fail(where, "the name is taken");
        for (const ButtonSpec& b : spec.buttons)
            if (!buttonNames.insert(b.name).second) r.fail(where + ": button '" + b.name + "'", "the name is taken");
        specs.push_back(std::move(spec));
    }
    // This waits until all elements have been read, so a button may follow an element that is
    // listed later in the file.
    for (const ElementSpec& spec : specs)
        for (const ButtonSpec& b : spec.buttons)
            if (!b.after.empty() &&
                std::none_of(specs.begin(), specs.end(), [&](const ElementSpec& s) { return s.name == b.after; }))
                r.fail("element '" + spec.name + "': button '" + b.name + "'.after", "no element named '" + b.after + "'");
    if (root.contains("script")) {
        const Json& script = root["script"];
        if (!script.is_array()) r.fail("script", "expected a list");
        for (std::size_t i = 0; i < script.size(); ++i) {
            const std::string where = "script[" + std::to_string(i) + "]";
            if (!script[i].is_object()) r.fail(where, "expected an object");
            Press press{number(r, field(r, script[i], "at", where), where + ".at"),
                        r.text(field(r, script[i], "press", where), where + ".press")};
            if (!(press.at >= 0)) r.fail(where + ".at", "expected a time from 0 on");
            // The script is read after the elements because this check needs the complete set of
            // button names.
            if (!buttonNames.count(press.button)) r.fail(where + ".press", "no button named '" + press.button + "'");
            scene.script_.push_back(std::move(press));
        }
        // Presses may be listed in any order in the file. The stable sort keeps those with equal
        // times in file order, so simultaneous presses happen in the sequence in which they were
        // written.
        std::stable_sort(scene.script_.begin(), scene.script_.end(),
                         [](const Press& a, const Press& b) { return a.at < b.at; });
    }

    // ---- making
    engine.createObject("Camera").addComponent<Camera>().setClearColor(scene.background_);
    if (!title.empty()) {
        SceneObject& o = engine.createObject("title");
        RectTransform& rect = RectTransform::of(o);
        // A screen height of 720 gives y = 360 - 40 = 320.
        rect.setAnchoredPosition({0, static_cast<float>(scene.height_) / 2 - 40});
        rect.setSizeDelta({static_cast<float>(scene.width_), 50});
        addLabel(o, title, 30, Color::white());
    }
    std::vector<SceneObject*> made;
    for (const ElementSpec& spec : specs) {
        SceneObject& o = engine.createObject(spec.name);
        o.setActive(false);  // its components are created at the activation, in the order added
        RectTransform& rect = RectTransform::of(o);
        rect.setAnchoredPosition(spec.position);
        rect.setSizeDelta(spec.size);
        o.addComponent<UiImage>().setColor(spec.colour);
        addLabel(o, spec.label, 28, {0.08f, 0.08f, 0.1f, 1});
        addAnimation(o, spec.kind);
        // The setters need the animation just added, and running them before the activation means
        // the component already has its configured values when it is created.
        for (const Apply& apply : spec.settings) apply(o);
        // Added after the animation so that it is also created after it, and can find it at that
        // point.
        auto& ca = o.addComponent<CanvasAnimation>();
        for (const Apply& apply : spec.controller) apply(o);
        scene.elements_[spec.name] = Controller(ca);
        made.push_back(&o);
    }
    // A second loop is needed because a button may follow any element, so all the controllers must
    // be in elements_ first. The checks in the first pass guarantee that both lookups with at
    // succeed.
    for (const ElementSpec& spec : specs) {
        for (std::size_t i = 0; i < spec.buttons.size(); ++i) {
            const ButtonSpec& b = spec.buttons[i];
            SceneObject& o = engine.createObject(b.name);
            RectTransform& rect = RectTransform::of(o);
            // For an element at y = 100 and 200 high, the first button goes to 100 - 100 - 40 =
            // -40 and the second to -88. The step of 48 leaves a gap of 8 between buttons 40 high.
            const Vec2 below{spec.position.x, spec.position.y - spec.size.y / 2 - 40 - 48 * static_cast<float>(i)};
            rect.setAnchoredPosition(b.position.value_or(below));
            rect.setSizeDelta({190, 40});
            o.addComponent<UiImage>().setColor({0.24f, 0.27f, 0.34f, 1});
            auto& button = o.addComponent<Button>();
            // An immediate action gets an empty handle, which its click doesn't use.
            const Controller after = b.after.empty() ? Controller{} : scene.elements_.at(b.after);
            button.onClick.subscribe(b.makeClick(scene.elements_.at(spec.name), after));
            addLabel(o, b.label, 18, Color::white());
            scene.buttons_[b.name] = Handle<Button>(button);
        }
    }
    // Activation comes last, so animations that start by themselves begin only when the whole
    // scene is in place.
    for (SceneObject* o : made) o->setActive(true);
    return scene;
}

// Null has two meanings here: no element has this name, or the one that had it is gone.
CanvasAnimation* ShowcaseScene::element(std::string_view name) const {
    const auto it = elements_.find(name);
    return it == elements_.end() ? nullptr : it->second.get();
}

// As with element, null covers both an unknown name and a button that no longer exists, so callers
// such as the tap script must test for it.
Button* ShowcaseScene::button(std::string_view name) const {
    const auto it = buttons_.find(name);
    return it == buttons_.end() ? nullptr : it->second.get();
}

// The handles are not examined, so a name is listed even if element would return null for it.
std::vector<std::string> ShowcaseScene::elementNames() const {
    std::vector<std::string> out;
    for (const auto& entry : elements_) out.push_back(entry.first);
    return out;
}

std::vector<std::string> ShowcaseScene::buttonNames() const {
    std::vector<std::string> out;
    for (const auto& entry : buttons_) out.push_back(entry.first);
    return out;
}

}  // namespace pagepop::app

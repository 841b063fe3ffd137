#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/animation/CanvasAnimation.hpp"
#include "engine/core/Engine.hpp"
#include "engine/core/Handle.hpp"
#include "engine/render/Color.hpp"
#include "engine/ui/Button.hpp"

namespace pagepop::app {

// The animation showcase, built from its data file (assets/scenes/animations.json): one
// element per animation (a coloured, labelled UI rectangle with its CanvasAnimation and
// animation component, configured from the file) and buttons that call the controller's
// operations, plus a timed script of button presses for unattended runs.
//
// File: "screen" [w, h], "background" [r, g, b, a], "frameRate", "duration" (seconds),
// "title", "elements" (each: "name", "label", "animation" one of slide bounce fade move
// flip swing, "position" and "size" in UI pixels from the screen centre, "colour",
// optional "settings" (the component's fields by name) and "controller" (the
// controller's fields), "buttons"), "script" (each: "at" seconds, "press" button name).
// A button: "name", "label", "action" (a controller operation by name), its arguments
// ("posisi", "membesar", "isBouncing", "direction", "flip360", "distance"), optional
// "after" (an element whose animation it waits for) and "position" (else stacked below
// its element). slideIn and bounceIn activate their element first, as callers must.
class ShowcaseScene {
public:
    struct Press {
        float at = 0.0f;  // seconds from the start
        std::string button;
    };

    // Builds the scene in `engine` from the file. Throws std::runtime_error naming the
    // file and the entry at fault.
    static ShowcaseScene load(engine::Engine& engine, const std::filesystem::path& file);
    // The same from the file's text; `source` names it in errors.
    static ShowcaseScene build(engine::Engine& engine, const std::string& json, const std::string& source = "scene");
    // The showcase's file in the assets ($PAGEPOP_ASSETS_DIR, else the source tree's).
    [[nodiscard]] static std::filesystem::path defaultFile();

    [[nodiscard]] int width() const { return width_; }
    [[nodiscard]] int height() const { return height_; }
    [[nodiscard]] double frameRate() const { return frameRate_; }
    [[nodiscard]] float duration() const { return duration_; }
    [[nodiscard]] engine::Color background() const { return background_; }
    // In the order of their times.
    [[nodiscard]] const std::vector<Press>& script() const { return script_; }

    // The controller of the element so named, or null (also once it is gone).
    [[nodiscard]] CanvasAnimation* element(std::string_view name) const;
    // The button so named, or null.
    [[nodiscard]] engine::Button* button(std::string_view name) const;
    [[nodiscard]] std::vector<std::string> elementNames() const;
    [[nodiscard]] std::vector<std::string> buttonNames() const;

private:
    int width_ = 1280;
    int height_ = 720;
    double frameRate_ = 30.0;
    float duration_ = 10.0f;
    engine::Color background_ = engine::Color::black();
    std::vector<Press> script_;
    std::map<std::string, engine::Handle<CanvasAnimation>, std::less<>> elements_;
    std::map<std::string, engine::Handle<engine::Button>, std::less<>> buttons_;
};

}  // namespace pagepop::app

#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/colouring/ColoringItem.hpp"
#include "engine/core/JsonFields.hpp"
#include "engine/core/Scene.hpp"
#include "engine/math/Vec2.hpp"
#include "engine/ui/UiGroup.hpp"

namespace pagepop::engine {
class Button;
class SceneObject;
class TextLabel;
}  // namespace pagepop::engine

namespace pagepop::app {

// The controls of the colouring scene as its data file describes them, each block under a
// key of its own:
//   "colouringButtons": the reset and save buttons of the ColoringManager, in a UI group;
//   "savedPopUp":       the pop-up the manager opens after a save (content 0, whose label
//                       is the manager's infoText), closed by its button;
//   "cameraButtons":    the camera switch and the two flip buttons of SwitchCamera.
// A button is {"label", "anchor": [x, y], "position": [x, y], "size": [w, h]}: the anchor is
// also the pivot, a fraction of the group's rectangle; the position is in pixels from it.
struct ColouringControls {
    static constexpr const char* kManagerName = "ColoringManager";
    static constexpr const char* kResetName = "ResetButton";
    static constexpr const char* kSaveName = "SaveButton";
    static constexpr const char* kPopUpName = "SavedPopUp";
    static constexpr const char* kSavedPanelName = "Saved";
    static constexpr const char* kMessageName = "SavedMessage";
    static constexpr const char* kCloseName = "SavedCloseButton";
    static constexpr const char* kCameraName = "SwitchCamera";
    static constexpr const char* kSwitchName = "SwitchCameraButton";
    static constexpr const char* kFlipHorizontalName = "FlipHorizontalButton";
    static constexpr const char* kFlipVerticalName = "FlipVerticalButton";

    struct ButtonSpec {
        std::string label;
        engine::Vec2 anchor{0.0f, 1.0f};
        engine::Vec2 position;
        engine::Vec2 size{180.0f, 72.0f};
    };
    struct ColouringButtons {
        std::string group;  // a UI group of the scene ("ui"), so the capture hides them
        ButtonSpec reset;
        std::optional<ButtonSpec> save;
        // Hidden while scanning and shown with the result, as the pages' hidden objects.
        bool showWithResult = false;
    };
    struct SavedPopUp {
        std::string message = "Saved!";
        std::string close = "OK";
        engine::Vec2 size{560.0f, 300.0f};
    };
    struct CameraButtons {
        std::string group;
        ButtonSpec switchCamera, flipHorizontal, flipVertical;
    };

    std::optional<ColouringButtons> colouringButtons;
    std::optional<SavedPopUp> savedPopUp;
    std::optional<CameraButtons> cameraButtons;

    // Reads the blocks present in the scene file `j`; fails through `r` on a bad field or a
    // group that `groups` (the scene's UI group names) does not hold.
    [[nodiscard]] static ColouringControls fromJson(const engine::JsonFields& r, const nlohmann::json& j,
                                                    const std::vector<std::string>& groups);

    // A button as the data file writes it, at `parent`.`key` (required).
    [[nodiscard]] static ButtonSpec buttonFromJson(const engine::JsonFields& r, const nlohmann::json& parent,
                                                   const std::string& parentField, const char* key);
    // A white button named `name` under `parent`, with its label.
    static engine::Button& makeButton(engine::SceneObject& parent, const std::string& name, const ButtonSpec& spec);
    // A full-size child of `parent` with a wrapped, centred label in the controls' ink.
    static engine::TextLabel& makeLabel(engine::SceneObject& parent, const std::string& name, const std::string& text,
                                        float fontSize);

    // Makes the controls in `scene`: the buttons in their groups, the pop-up, the
    // ColoringManager over `items` and the SwitchCamera.
    void build(engine::Scene& scene, const std::map<std::string, engine::Handle<engine::UiGroup>, std::less<>>& groups,
               const std::vector<ColoringItem>& items) const;
};

}  // namespace pagepop::app

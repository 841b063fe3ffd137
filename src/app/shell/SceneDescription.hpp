#pragma once
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shell/AccountControls.hpp"
#include "app/shell/ColouringControls.hpp"
#include "app/shell/AdsSpec.hpp"
#include "app/shell/InteractionSpec.hpp"

namespace pagepop::app {

// One scene as its data file under assets/scenes/ describes it. Two types:
//   "startPage": the opening screen (title, subtitle, a picture, a background colour) with
//                InitPage handing over to `nextScene`;
//   "colouring": the AR colouring scene: a main camera and, per page of the pages folder,
//                its image target, colouring capture and model, plus the UI groups and the
//                controls (ColouringControls).
// Paths are relative to the assets folder. Unknown keys are errors.
struct SceneDescription {
    enum class Type { StartPage, Colouring };

    // The texts of a state hint: what the colouring capture waits for.
    struct HintSpec {
        std::string searching = "Point the camera at your page";
        std::string scanning = "Fit the whole page on the screen";
        std::string confirming = "Hold still\u2026";
    };
    // A UI group the colouring scene makes, by name, with a fixed hint label in it or a
    // state hint (which wins when both are given).
    struct UiGroupSpec {
        std::string name;
        std::string label;
        std::optional<HintSpec> hint;
    };

    // How each page's model appears once coloured: every top-level node of the model grows in
    // with a bounce (one after another, `stagger` seconds apart), and those standing taller
    // than `shadowMinHeightMm` get a contact shadow.
    struct ModelLook {
        bool lit = false;  // the model's faces shaded by a light above the camera
        bool growIn = false;
        float growSpeed = 3.0f;
        float overshoot = 1.2f;
        float stagger = 0.0f;
        bool contactShadow = false;
        float shadowOpacity = 0.45f;
        float shadowSpread = 1.3f;
        float shadowMinHeightMm = 8.0f;
    };

    static constexpr int kFormat = 1;

    std::string name;
    Type type = Type::StartPage;
    // startPage
    std::string nextScene;
    std::string title;
    std::string subtitle;
    std::filesystem::path picture;                 // empty: none
    std::array<int, 3> background{250, 214, 90};  // 0..255
    // colouring
    std::filesystem::path pages = "pages";  // the pages folder with its index.json
    std::vector<UiGroupSpec> ui;
    // The reset and save buttons, the "saved" pop-up and the camera buttons.
    ColouringControls controls;
    // How each page's model turns and drags, and the pinch zoom ("interaction").
    InteractionSpec interaction;
    // Banner, interstitial and the SDK's start ("ads").
    AdsSpec ads;
    // The sign-in button and the upload form, when the scene has them.
    std::optional<AccountControls> account;
    ModelLook models;

    // Throws std::runtime_error naming the file and the offending field.
    [[nodiscard]] static SceneDescription load(const std::filesystem::path& file);
    [[nodiscard]] static SceneDescription fromJson(const nlohmann::json& json, const std::string& source);
};

}  // namespace pagepop::app

#pragma once
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pagepop::platform {

// One colouring page as its data file (page.json) describes it: the print master that is
// tracked and coloured, its printed size, the model that wears the colouring and the
// colouring scene's settings for it. Paths in the file are relative to the file's folder.
struct PageDescription {
    // Where the model stands in the page's space: metres, origin at the page's centre,
    // x to the right, y up out of the page, z toward the page's top edge.
    struct Placement {
        std::filesystem::path path;               // the glTF file, relative to the folder
        std::array<double, 3> position{0, 0, 0};   // metres
        std::array<double, 3> rotation{0, 0, 0};   // Euler angles, degrees
        double scale = 1.0;
    };
    // The model's turning by itself; speed in hundreds of degrees per second.
    struct AutoRotate {
        double speed = 0.0;
        int axis = 0;  // 0 about y (turntable), 1 about x, 2 about z
        bool reversed = false;
        bool stopWhenTouched = true;
        bool tapToDoubleSpeed = false;
    };

    static constexpr int kFormat = 1;

    std::string name;                   // item name and image-target name; lower case, digits, '-', '_'
    std::string title;                  // shown to people
    std::filesystem::path folder;       // the folder of page.json
    std::filesystem::path printMaster;  // PNG, relative to the folder
    double printedWidthMm = 0;
    double printedHeightMm = 0;
    Placement model;
    std::vector<std::string> dontColor;  // model nodes whose renderers keep their own material
    std::vector<std::string> hideUI;     // UI groups made transparent while the screen is read
    bool hideModelWhileScanning = true;
    std::optional<AutoRotate> autoRotate;

    // Throws std::runtime_error naming the file and the offending field.
    [[nodiscard]] static PageDescription load(const std::filesystem::path& pageJson);
    // As load(), from parsed JSON; `source` names the file in messages.
    [[nodiscard]] static PageDescription fromJson(const nlohmann::json& json, const std::filesystem::path& folder,
                                                  const std::string& source);
    [[nodiscard]] nlohmann::ordered_json toJson() const;  // keys in the order a person reads them

    [[nodiscard]] std::filesystem::path printMasterPath() const { return folder / printMaster; }
    [[nodiscard]] std::filesystem::path modelPath() const { return folder / model.path; }
    [[nodiscard]] double printedWidthMetres() const { return printedWidthMm / 1000.0; }
};

}  // namespace pagepop::platform

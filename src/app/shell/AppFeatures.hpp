#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/Settings.hpp"

namespace pagepop::engine {
class Engine;
}  // namespace pagepop::engine

namespace pagepop::app {

// The app's features that need credentials or addresses from the settings. A feature whose
// settings are missing is off alone: one line says which keys to set, and its controls in
// the scenes are made non-interactable; colouring goes on.
class AppFeatures {
public:
    struct Setting {
        const char* key;
        const char* envVar;  // may be null
    };
    struct Feature {
        std::string topic;                  // the notice's topic
        std::string off;                    // "Saving is off", "Ads are off", ...
        std::vector<Setting> needs;         // all of them
        std::vector<Setting> needsOneOf;    // at least one of them (empty: no such need)
        std::vector<std::string> controls;  // names of the buttons it makes useless
    };
    struct Off {
        const Feature* feature;
        std::string line;  // what the notice says
    };

    // The features the app knows.
    [[nodiscard]] static const std::vector<Feature>& all();
    // The features that are off under `settings` (from `file`), each with its line.
    [[nodiscard]] static std::vector<Off> off(const engine::Settings& settings, const std::filesystem::path& file);
    // Makes the controls of the off features non-interactable in the loaded scenes.
    static void disableControls(engine::Engine& engine, const std::vector<Off>& off);
};

}  // namespace pagepop::app

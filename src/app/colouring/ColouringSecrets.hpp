#pragma once
#include <string>

#include "engine/core/Settings.hpp"

namespace pagepop::app {

// The pass phrase and salt of saved colourings. They are settings of the app as a whole and have
// no value in code: a build without them cannot save or read colourings.
struct ColouringSecrets {
    static constexpr const char* kPassPhraseKey = "coloring.passPhrase";
    static constexpr const char* kPassPhraseEnv = "PAGEPOP_COLORING_PASS_PHRASE";
    static constexpr const char* kSaltValueKey = "coloring.saltValue";
    static constexpr const char* kSaltValueEnv = "PAGEPOP_COLORING_SALT";

    std::string coloringPassPhrase;
    std::string coloringSaltValue;

    // Reads both (the environment wins over the file). Throws std::runtime_error naming the key
    // and variable, never a value, when one is missing or empty.
    [[nodiscard]] static ColouringSecrets fromSettings(const engine::Settings& settings = engine::Settings::global());
};

}  // namespace pagepop::app

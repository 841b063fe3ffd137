#pragma once
#include <filesystem>
#include <string>

#include "engine/core/Settings.hpp"

namespace pagepop::app {

// The app's settings file: where it lives, its making on the first run, and its check.
//   location: --settings FILE, else $PAGEPOP_SETTINGS, else $XDG_CONFIG_HOME/pagepop/settings.toml
//             (~/.config/pagepop/settings.toml when XDG_CONFIG_HOME is not set)
//   first run: at the default location only (a file chosen by --settings or $PAGEPOP_SETTINGS
//             must exist: a mistyped path is an error, not a new file with new secrets),
//             made from assets/settings.example.toml, readable by its owner only, with a
//             fresh random pass phrase and salt for saved colourings, so the app can save
//             from the start (colourings saved with them open only with them).
//   check:    a known key of the wrong kind is an error naming the file, the line and the
//             key, never the value.
class SettingsFile {
public:
    [[nodiscard]] static std::filesystem::path locate(const std::filesystem::path& given = {});
    // Where locate's answer comes from: `given` (--settings), $PAGEPOP_SETTINGS, or the default.
    enum class Origin { Given, Environment, Default };
    [[nodiscard]] static Origin origin(const std::filesystem::path& given = {});
    // The default location alone: $XDG_CONFIG_HOME/pagepop/settings.toml or ~/.config/...
    [[nodiscard]] static std::filesystem::path defaultLocation();

    // Makes `file` from `example` when it does not exist (with its folder). True when it was
    // made. Throws std::runtime_error naming the file when it cannot be read or written.
    static bool makeIfMissing(const std::filesystem::path& file, const std::filesystem::path& example);

    // Reads and checks the file. Throws SettingsError (file, line, key; no value).
    [[nodiscard]] static engine::Settings load(const std::filesystem::path& file);
    // The check alone, on settings read from `file`.
    static void check(const engine::Settings& settings, const std::filesystem::path& file);

    // Lengths of the pass phrase and salt made on the first run.
    static constexpr std::size_t kPassPhraseLength = 13;
    static constexpr std::size_t kSaltLength = 23;
};

}  // namespace pagepop::app

#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pagepop::engine {

enum class Platform { Linux, Windows, MacOS, Android, IOS };

// Facts about the running app and device. Each can be pinned by a setting (key in
// brackets) or, for tests, by pin(); otherwise it is detected.
class AppInfo {
public:
    // [app.platform] "Linux", "Windows", "MacOS", "Android" or "IOS".
    [[nodiscard]] static Platform platform();
    [[nodiscard]] static std::string_view platformName(Platform p);
    // [app.developmentBuild] / PAGEPOP_DEVELOPMENT_BUILD; default: true in builds without NDEBUG.
    [[nodiscard]] static bool isDevelopmentBuild();
    // [app.bundleIdentifier]
    [[nodiscard]] static std::string bundleIdentifier();
    // [app.version]; default: the project version.
    [[nodiscard]] static std::string version();
    // [app.deviceModel]; default: the machine's product name and architecture.
    [[nodiscard]] static std::string deviceModel();
    // The app's private data folder (created on first use): PAGEPOP_DATA_DIR, else
    // [app.dataFolder], else $XDG_DATA_HOME/pagepop, else ~/.local/share/pagepop.
    [[nodiscard]] static std::filesystem::path dataFolder();

    struct Facts {
        std::optional<Platform> platform = std::nullopt;
        std::optional<bool> developmentBuild = std::nullopt;
        std::optional<std::string> bundleIdentifier = std::nullopt;
        std::optional<std::string> version = std::nullopt;
        std::optional<std::string> deviceModel = std::nullopt;
        std::optional<std::filesystem::path> dataFolder = std::nullopt;
    };
    // Pins the given facts over settings and detection (tests); unpin() drops them.
    static void pin(Facts facts);
    static void unpin();
};

}  // namespace pagepop::engine

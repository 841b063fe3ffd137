#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "engine/render/Texture.hpp"

namespace pagepop::platform {

// The creatives of a folder of house ads. A banner creative is a file whose name starts
// with "banner", an interstitial one with "interstitial"; each must be a PNG or JPEG
// picture. Beside a creative, "<its name without extension>.url" may hold the address a
// click on it opens (one line, http:// or https://). Other files are ignored. Safe on any
// thread; every refusal is a log line.
class HouseAdCreatives {
public:
    enum class Kind { Banner, Interstitial };

    struct Creative {
        std::filesystem::path file;
        std::string clickAddress;  // empty: none
        engine::Texture picture;
    };
    struct Pick {
        std::optional<Creative> creative;
        std::string error;  // the load's failure message when there is no creative
    };

    // The creative number `turn` (modulo the pictures found, in name order) of `kind`, or the
    // reason there is none: the folder not set, missing, or holding no picture of that kind.
    [[nodiscard]] static Pick pick(const std::filesystem::path& folder, Kind kind, std::size_t turn);

    // "banner" / "interstitial".
    [[nodiscard]] static const char* prefix(Kind kind);
    // The address in a click file's text, or empty when it is not one line of http(s)://
    // without spaces or control characters.
    [[nodiscard]] static std::string clickAddress(const std::string& text);
};

}  // namespace pagepop::platform

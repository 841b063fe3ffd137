#pragma once
#include <optional>
#include <string>

#include "engine/render/Texture.hpp"

namespace pagepop::platform {

// A QR code of a text (libqrencode), as a picture for the UI.
class QrCode {
public:
    // Black modules on white, `moduleSize` pixels each, with the standard quiet zone of four
    // modules around. None when the text is empty or too long for a QR code.
    [[nodiscard]] static std::optional<engine::Texture> texture(const std::string& text, int moduleSize = 4);
    // Modules per side of the symbol for `text` (without the quiet zone); 0 when it cannot be encoded.
    [[nodiscard]] static int modules(const std::string& text);
};

}  // namespace pagepop::platform

/*
 * Turns text into a QR symbol with libqrencode and paints its dark modules into a white RGB24
 * texture. Both public methods encode afresh through one helper, whose smart pointer frees the
 * library's symbol on each way out.
 */
#include "platform/signin/QrCode.hpp"

#include <memory>

#include <qrencode.h>

namespace pagepop::platform {

using namespace pagepop::engine;

namespace {
constexpr int kQuietZone = 4;

std::unique_ptr<QRcode, decltype(&QRcode_free)> encode(const std::string& text) {
    if (text.empty()) return {nullptr, QRcode_free};
    // Version 0 lets the library pick the smallest symbol that holds the text, and the final 1
    // keeps letter case.
    return {QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), QRcode_free};
}
}  // namespace

int QrCode::modules(const std::string& text) {
    auto code = encode(text);
    return code ? code->width : 0;
}

std::optional<Texture> QrCode::texture(const std::string& text, int moduleSize) {
    auto code = encode(text);
    if (!code || moduleSize < 1) return std::nullopt;
    const int side = (code->width + 2 * kQuietZone) * moduleSize;
    Texture t(side, side, TextureFormat::RGB24);
    auto px = t.mutablePixels();
    std::fill(px.begin(), px.end(), std::uint8_t{255});
    for (int my = 0; my < code->width; ++my) {
        for (int mx = 0; mx < code->width; ++mx) {
            // Only the lowest bit of a module's byte is its colour.
            if (!(code->data[my * code->width + mx] & 1)) continue;
            // Module row 0 is the top of the symbol; texture row 0 is the bottom.
            for (int dy = 0; dy < moduleSize; ++dy) {
                // For 21 modules of 4 pixels, side is 116 and module row 0 fills y 99 down to 96.
                const int y = side - 1 - ((my + kQuietZone) * moduleSize + dy);
                for (int dx = 0; dx < moduleSize; ++dx) {
                    const int x = (mx + kQuietZone) * moduleSize + dx;
                    const std::size_t i = (static_cast<std::size_t>(y) * side + x) * 3;
                    px[i] = px[i + 1] = px[i + 2] = 0;
                }
            }
        }
    }
    t.apply();
    return t;
}

}  // namespace pagepop::platform

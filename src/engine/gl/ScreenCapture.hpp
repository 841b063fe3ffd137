#pragma once
#include <optional>

#include "engine/render/Texture.hpp"

namespace pagepop::engine {

// Reads the rendered screen (the active renderer's frame). Called from a routine waiting
// for the end of the frame, it returns exactly the frame just rendered; earlier in a frame
// it returns the previous one.
class ScreenCapture {
public:
    // Copies the screen rectangle (x, y, width, height), pixels from the bottom-left, into
    // `dest` at (destX, destY), row 0 at the bottom. The caller applies the texture. False,
    // with an error line, when there is no renderer or the rectangle does not fit.
    static bool readPixels(Texture& dest, int x, int y, int width, int height, int destX = 0, int destY = 0);
    // True while a renderer runs, so reads can succeed; never logs.
    [[nodiscard]] static bool available();
    // The whole screen as a new RGB texture; nullopt (and an error line) without a renderer.
    [[nodiscard]] static std::optional<Texture> readScreen();
};

}  // namespace pagepop::engine

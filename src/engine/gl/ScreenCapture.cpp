/*
 * Forwards each screen read to whichever renderer GlRenderer::active() returns at that moment;
 * nothing is kept between calls, so a renderer installed or removed later is picked up by the next
 * call.
 */
#include "engine/gl/ScreenCapture.hpp"

#include "engine/core/Log.hpp"
#include "engine/gl/GlRenderer.hpp"

namespace pagepop::engine {

bool ScreenCapture::readPixels(Texture& dest, int x, int y, int width, int height, int destX, int destY) {
    GlRenderer* renderer = GlRenderer::active();
    if (!renderer) {
        Log::error("reading the screen: no renderer is running");
        return false;
    }
    return renderer->readPixels(dest, x, y, width, height, destX, destY);
}

bool ScreenCapture::available() { return GlRenderer::active() != nullptr; }

std::optional<Texture> ScreenCapture::readScreen() {
    GlRenderer* renderer = GlRenderer::active();
    if (!renderer) {
        Log::error("reading the screen: no renderer is running");
        return std::nullopt;
    }
    // Uses readFrame's default format, RGB24, so the texture has no alpha channel.
    return renderer->readFrame();
}

}  // namespace pagepop::engine

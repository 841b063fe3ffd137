#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "engine/core/Engine.hpp"
#include "engine/render/Texture.hpp"
#include "engine/render/SceneDrawList.hpp"
#include "engine/render/UiQuad.hpp"

namespace pagepop::engine {

class GlContext;

// Draws the engine's frame with OpenGL 3.3 core into an offscreen frame of its own size
// (which it makes the Screen size), in this order:
//   1 the main camera's clear colour and background picture (mirrored as the camera says),
//     stretched over the whole frame;
//   2 every enabled MeshRenderer on an active object, through the main camera: unlit, its
//     material's main texture, else the material colour (white without a material);
//     depth-tested, both faces drawn; see-through ones (an RGBA main texture, or a colour
//     with alpha below 1) after the opaque ones, alpha-blended, without writing depth;
//   3 the UI quads (the engine's UI elements), alpha-blended, in list order.
// Textures are uploaded when first drawn and again whenever their version changes; meshes
// when first drawn and when their version changes. The frame stays as rendered until the
// next render, so reading it at the end of the frame returns exactly what was drawn.
// Everything runs on the thread that owns the context.
class GlRenderer {
public:
    using UiSource = std::function<std::vector<UiQuad>(Engine&)>;

    // Makes the frame and GL objects in `context` (made current). Throws std::runtime_error
    // when the GL setup fails. The context must outlive the renderer.
    GlRenderer(GlContext& context, int width, int height);
    ~GlRenderer();
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    // Becomes `engine`'s render step (frame step 7) and the renderer that ScreenCapture
    // reads. The engine must stay alive until uninstall() or the renderer's destruction,
    // which put the previous render step back.
    void install(Engine& engine);
    void uninstall();
    // The renderer installed last and still installed, or null.
    [[nodiscard]] static GlRenderer* active();

    // Where the UI quads come from (the host sets the engine's UI, collectUiDrawList). None
    // draws no UI.
    void setUiSource(UiSource source) { uiSource_ = std::move(source); }

    // Draws one frame of `engine` now (what the render step does).
    void render(Engine& engine);

    [[nodiscard]] int width() const { return width_; }
    [[nodiscard]] int height() const { return height_; }
    // New frame size (content cleared to black); also sets the Screen size. A Screen size
    // set elsewhere is taken over at the next render.
    void resize(int width, int height);

    // Copies the frame's rectangle (x, y, w, h), in pixels from the bottom-left, into
    // `dest` at (destX, destY), row 0 at the bottom, in dest's format (RGBA reads alpha 255).
    // Does not apply() the texture. False, with an error line, when the rectangle leaves
    // the frame or does not fit into `dest`.
    bool readPixels(Texture& dest, int x, int y, int w, int h, int destX = 0, int destY = 0);
    // The whole frame as a new texture.
    [[nodiscard]] Texture readFrame(TextureFormat format = TextureFormat::RGB24);

    // Shows the frame in the window: blitToWindow(), then a buffer swap. Nothing when the
    // context is headless.
    void present();
    // Copies the frame, stretched, into the window's back buffer (no swap). Nothing when
    // headless.
    void blitToWindow();

private:
    struct Gl;  // GL objects and caches, kept out of this header

    void drawBackground(const SceneDrawList& list);
    void drawMeshes(const SceneDrawList& list);
    void drawUi(const std::vector<UiQuad>& quads);

    GlContext& context_;
    std::unique_ptr<Gl> gl_;
    int width_ = 0;
    int height_ = 0;
    UiSource uiSource_;
    Engine* engine_ = nullptr;
    Engine::Step previousStep_;
};

}  // namespace pagepop::engine

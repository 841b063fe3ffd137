// Headless frame time and screen read-back of the OpenGL renderer (Mesa's software
// renderer in CI). Each frame waits for the GPU (glFinish) so the figures are the real work.
#define GL_GLEXT_PROTOTYPES
#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

#include <random>

#include "engine/core/Engine.hpp"
#include "engine/render/Camera.hpp"
#include "engine/gl/EglContext.hpp"
#include "engine/gl/GlRenderer.hpp"
#include "engine/render/Material.hpp"
#include "engine/render/MeshFilter.hpp"
#include "engine/render/MeshRenderer.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/UiDrawList.hpp"
#include "engine/ui/UiImage.hpp"

namespace {

using namespace pagepop;
using namespace pagepop::engine;

std::shared_ptr<Texture> noise(int w, int h, unsigned seed, TextureFormat format = TextureFormat::RGB24) {
    auto t = std::make_shared<Texture>(w, h, format);
    std::mt19937 rng(seed);
    for (auto& b : t->mutablePixels()) b = static_cast<std::uint8_t>(rng());
    t->apply();
    return t;
}

// A flat grid of n x n cells (2 n^2 triangles), 1 x 1 in the local x-y plane.
std::shared_ptr<Mesh> grid(int n) {
    auto m = std::make_shared<Mesh>();
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x) {
            const float u = static_cast<float>(x) / n, v = static_cast<float>(y) / n;
            m->positions.push_back({u - 0.5f, v - 0.5f, 0});
            m->uvs.push_back({u, v});
        }
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const auto i = static_cast<std::uint32_t>(y * (n + 1) + x);
            const auto up = i + static_cast<std::uint32_t>(n + 1);
            m->triangles.insert(m->triangles.end(), {i, up, i + 1, i + 1, up, up + 1});
        }
    m->recalculateBounds();
    return m;
}

// A scene like the colouring screen: the video picture behind, 10 textured models (a page
// and its models, 2048 triangles and a 512 x 512 texture each), 50 UI images.
struct BenchScene {
    // The camera picture is RGBA, as the AR camera makes it, unless `rgbVideo`.
    BenchScene(int w, int h, bool withUi, bool rgbVideo = false) : context(w, h), renderer(context, w, h) {
        renderer.install(engine);
        if (withUi) renderer.setUiSource(collectUiDrawList);
        camera = &engine.createObject("Camera").addComponent<Camera>();
        video = noise(w, h, 1, rgbVideo ? TextureFormat::RGB24 : TextureFormat::RGBA32);
        if (!rgbVideo)
            for (std::size_t i = 3; i < video->pixels().size(); i += 4) video->mutablePixels()[i] = 255;
        camera->setBackground(video);
        const auto mesh = grid(32);
        for (int i = 0; i < 10; ++i) {
            SceneObject& o = engine.createObject("Model");
            o.transform().setPosition({(i % 5 - 2) * 0.8f, (i / 5 - 0.5f) * 0.8f, 3.0f + 0.1f * i});
            o.transform().setEulerAngles({20.0f * i, 15.0f * i, 0});
            o.addComponent<MeshFilter>(mesh);
            o.addComponent<MeshRenderer>(std::make_shared<Material>(noise(512, 512, 10 + i)));
        }
        if (withUi) {
            auto icon = noise(64, 64, 99);
            for (int i = 0; i < 50; ++i) {
                SceneObject& o = engine.createObject("Icon");
                RectTransform& rt = RectTransform::of(o);
                rt.setAnchors({0, 0}, {0, 0});
                rt.setAnchoredPosition({40.0f + (i % 10) * 70.0f, 40.0f + (i / 10) * 70.0f});
                rt.setSizeDelta({60, 60});
                auto& image = o.addComponent<UiImage>();
                if (i % 2 == 0) image.setSprite(Sprite::whole(icon));
                image.setColor({1, 1, 1, 0.8f});
            }
        }
    }

    Engine engine;
    EglContext context;
    GlRenderer renderer;
    Camera* camera = nullptr;
    std::shared_ptr<Texture> video;
};

// args: width, height, UI on, video picture new every frame, video picture RGB instead of RGBA
void BM_Frame(benchmark::State& state) {
    BenchScene scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), state.range(2) != 0,
                     state.range(4) != 0);
    const bool newVideo = state.range(3) != 0;
    scene.engine.runFrame(0.016f);  // first uploads
    glFinish();
    for (auto _ : state) {
        if (newVideo) scene.video->apply();  // as the AR layer does with each camera frame
        scene.engine.runFrame(0.016f);
        glFinish();
    }
    state.SetLabel(std::string(state.range(2) ? "50 UI images" : "no UI") +
                   (newVideo ? ", video uploaded each frame" : ", still video") +
                   (state.range(4) ? " (RGB)" : ""));
}
BENCHMARK(BM_Frame)
    ->ArgNames({"w", "h", "ui", "video", "rgb"})
    ->Args({1280, 720, 1, 1, 0})
    ->Args({1920, 1080, 1, 1, 0})
    ->Args({1280, 720, 1, 1, 1})
    ->Args({1920, 1080, 1, 1, 1})
    ->Args({1280, 720, 0, 1, 0})
    ->Args({1280, 720, 1, 0, 0})
    ->Args({1920, 1080, 1, 0, 0})
    ->Unit(benchmark::kMillisecond);

// The whole screen into a new RGB texture.
void BM_ReadScreen(benchmark::State& state) {
    BenchScene scene(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), false);
    scene.engine.runFrame(0.016f);
    glFinish();
    for (auto _ : state) {
        Texture frame = scene.renderer.readFrame();
        benchmark::DoNotOptimize(frame.pixels().data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * state.range(1) * 3);
}
BENCHMARK(BM_ReadScreen)->ArgNames({"w", "h"})->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

}  // namespace

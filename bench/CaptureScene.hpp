#pragma once
// The capture benchmarks' scene, shared by bench_capture and
// bench_capture_first.
#include <memory>
#include <opencv2/core.hpp>
#include <vector>

#include "app/colouring/PageCapture.hpp"
#include "support/HeadlessRender.hpp"

namespace pagepop::bench {

// A screen showing a busy picture and a model of eight renderers, with the
// page's corners where a held page puts them.
struct CaptureScene {
    CaptureScene(int w, int h) : render(w, h), W(w), H(h) {
        engine::Camera& camera = render.addCamera();
        auto picture = std::make_shared<engine::Texture>(w, h);
        cv::Mat noise(h, w, CV_8UC3, picture->mutablePixels().data());
        cv::randu(noise, 0, 255);
        picture->apply();
        camera.setBackground(picture);
        for (int i = 0; i < 8; ++i) {
            engine::SceneObject& part =
                pagepop::test::addQuad(render.engine, {float(i) - 4, 0, 6}, std::make_shared<engine::Material>(), 0.8f);
            renderers.push_back(part.getComponent<engine::MeshRenderer>());
        }
        render.engine.runFrame(1.0f / 30.0f);
        const float fw = float(w), fh = float(h);
        corners = {
            {0.31f * fw, 0.91f * fh}, {0.69f * fw, 0.93f * fh}, {0.29f * fw, 0.07f * fh}, {0.71f * fw, 0.06f * fh}};
    }
    pagepop::test::HeadlessRender render;
    int W, H;
    std::vector<engine::MeshRenderer*> renderers;
    app::ScreenCorners corners;
};

}  // namespace pagepop::bench

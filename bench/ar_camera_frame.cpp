// The camera device's share of every engine frame at 1280x720: read a picture, zoom it, turn
// it into the background texture and set the camera up. The source hands out one fixed
// picture, so only the device's own work is measured (tracking has its own benchmark).
#include "engine/core/Engine.hpp"
#include "engine/render/Camera.hpp"
#include "engine/render/Texture.hpp"
#include "platform/camera/CameraDevice.hpp"
#include "content/LineArtGenerator.hpp"
#include "platform/camera/PictureTexture.hpp"

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>

#include <memory>

using namespace pagepop;
using namespace pagepop::platform;
using namespace pagepop::engine;

namespace {

class StillSource : public FrameSource {
public:
    explicit StillSource(cv::Mat picture) : picture_(std::move(picture)) {}
    bool read(Frame& out) override {
        out.bgr = picture_;
        out.index = next_++;
        out.timestamp = double(out.index) / 30;
        return true;
    }
    cv::Size size() const override { return picture_.size(); }
    std::string describe() const override { return "still picture"; }

private:
    cv::Mat picture_;
    std::int64_t next_ = 0;
};

cv::Mat picture1280() {
    cv::Mat page = LineArtGenerator::generate(5, {1280, 720});
    cv::Mat out;
    cv::GaussianBlur(page, out, {3, 3}, 0);
    return out;
}

void BM_DeviceUpdate(benchmark::State& state) {
    Engine engine;
    Camera& camera = engine.createObject("AR Camera").addComponent<Camera>();
    CameraDevice& device = CameraDevice::instance();
    device.reset();
    device.setSourceForType(0, std::make_unique<StillSource>(picture1280()));
    device.flip(CameraDevice::kHorizontal, true);
    device.start();
    device.setZoom(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(device.update(&camera));
    state.SetLabel("zoom " + std::to_string(state.range(0)));
    device.reset();
}
BENCHMARK(BM_DeviceUpdate)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_PictureToTexture(benchmark::State& state) {
    const cv::Mat picture = picture1280();
    std::shared_ptr<Texture> texture;
    for (auto _ : state) {
        copyPictureToTexture(picture, texture);
        benchmark::DoNotOptimize(texture->pixels().data());
    }
}
BENCHMARK(BM_PictureToTexture)->Unit(benchmark::kMillisecond);

}  // namespace

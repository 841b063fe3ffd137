/*
 * Runs the colouring scene headless on a generated camera sequence and scores the capture it
 * makes. prepare loads the scene, page and ground truth, film hands the sequence to the camera
 * device, and run steps the host until the capture is ready and passes it to measure. The camera
 * device and the global settings are shared by the whole process: run overrides one setting and
 * puts the old settings back, and resets the device when it is done.
 */
#include "content/trial/CaptureTrial.hpp"

#include "engine/render/PictureDecode.hpp"

#include <cmath>
#include <memory>
#include <stdexcept>

#include <opencv2/imgcodecs.hpp>

#include "content/DemoSequence.hpp"
#include "app/colouring/SwitchTexture.hpp"
#include "app/shell/SceneCatalogue.hpp"
#include "engine/core/Engine.hpp"
#include "engine/core/SceneObject.hpp"
#include "engine/core/Settings.hpp"
#include "engine/host/AppHost.hpp"
#include "engine/render/Screen.hpp"
#include "platform/camera/CameraDevice.hpp"
#include "content/ColouringSimulator.hpp"
#include "content/GeneratedSequenceSource.hpp"
#include "platform/camera/PageCatalogue.hpp"

namespace pagepop::app {

using namespace pagepop::engine;

using platform::CameraDevice;

// Scores the capture against the ground truth, then does the same for an ideal capture from the
// device's current picture, so tracking losses can be told from those of the straightening itself.
// Last it measures how far the tracked corners lie from the true ones.
CaptureTrial::Measurement CaptureTrial::measure(const SwitchTexture& st, const CameraDevice& device,
                                                const platform::PageTruth& page, const cv::Mat& groundTruth) {
    if (!st.guiTexture) throw std::logic_error("nothing has been captured yet");
    Measurement m;
    m.captureMs = st.lastCaptureMilliseconds();
    m.regionW = st.extendW;
    m.regionH = st.extendH;
    m.capture = CaptureFidelity::toBgr(*st.guiTexture);
    m.ours = CaptureFidelity::compare(m.capture, groundTruth);

    // The corners in `page` must be in this picture's pixels, as its size is what scales them to
    // the screen.
    const cv::Mat& picture = device.zoomedPicture();
    const int W = Screen::width(), H = Screen::height();
    const bool mh = device.shownMirrored(CameraDevice::kHorizontal);
    const bool mv = device.shownMirrored(CameraDevice::kVertical);
    // With no ideal capture, oracleMade stays false and the oracle score keeps its zeros, which
    // then mean not measured.
    if (const auto ideal = CaptureFidelity::oracle(picture, page.corners, W, H, mh, mv)) {
        m.oracleCapture = CaptureFidelity::toBgr(*ideal);
        m.oracle = CaptureFidelity::compare(m.oracleCapture, groundTruth);
        m.oracleMade = true;
    }
    const ScreenCorners truth = CaptureFidelity::screenCorners(page.corners, picture.size(), W, H, mh, mv);
    // Compares on the screen plane only, in pixels; the z of the projected corner is ignored.
    auto off = [&](const ObjectHandle& corner, Vec2 t) {
        const Vec3 p = st.point(*corner.get());
        return std::hypot(p.x - t.x, p.y - t.y);
    };
    m.cornerErrorPx = (off(st.topLeft, truth.topLeft) + off(st.topRight, truth.topRight) +
                       off(st.downLeft, truth.downLeft) + off(st.downRight, truth.downRight)) /
                      4.0;
    return m;
}

CaptureTrial::Stage CaptureTrial::prepare(const std::filesystem::path& assets, std::uint64_t seed) {
    Stage s{SceneCatalogue::load(assets), {}, {}, {}, {}, {}, nullptr};
    // Points into s.scenes, so that catalogue must not change while this is in use. The first
    // colouring scene wins; later ones are ignored.
    const SceneDescription* colouring = nullptr;
    for (const auto& d : s.scenes.scenes())
        if (d.type == SceneDescription::Type::Colouring && !colouring) colouring = &d;
    if (!colouring) throw MissingContent("the scenes in " + (assets / "scenes").string() + " have no colouring scene");
    s.colouringScene = colouring->name;
    const platform::PageCatalogue pages = platform::PageCatalogue::load(assets / colouring->pages);
    if (pages.pages().empty()) throw MissingContent("no pages in " + (assets / colouring->pages).string());
    s.page = pages.pages().front();
    auto picture = engine::readPicture(s.page.printMasterPath(), cv::IMREAD_COLOR);
    if (!picture.ok()) throw MissingContent("cannot read the print master " + picture.error);
    s.master = std::move(picture.image);
    s.coloured = platform::ColouringSimulator().colour(s.master, seed);
    // Made at PageCapture::kSize because the comparison throws unless capture and ground truth
    // have the same size.
    s.groundTruth = platform::ColouringSimulator::groundTruth(s.coloured, PageCapture::kSize);
    return s;
}

void CaptureTrial::film(Stage& stage, const DemoSequence::Options& options) {
    auto source = std::make_unique<platform::GeneratedSequenceSource>(
        DemoSequence::make(stage.master, stage.coloured, stage.page.printedWidthMetres(), options));
    // The plain pointer is taken before the move below gives ownership to the device, and is good
    // only as long as the device keeps this source.
    stage.sequence = source.get();
    CameraDevice& device = CameraDevice::instance();
    device.reset();
    device.setSourceForType(0, std::move(source));
}

// Returns with `captured` false, and only the ground truth filled in, when maxFrames pass or the
// host stops before a capture is ready.
CaptureTrial::Result CaptureTrial::run(const Options& o) {
    Stage stage = prepare(o.assets.empty() ? SceneCatalogue::defaultAssets() : o.assets, o.seed);
    const platform::PageDescription& page = stage.page;
    Result result;
    result.groundTruth = stage.groundTruth;
    DemoSequence::Options seq;
    seq.seed = o.seed;
    seq.size = o.size;
    seq.exposure = o.exposure;
    seq.noiseSigma = o.noiseSigma;
    seq.lampWarmth = o.lampWarmth;
    seq.lampBrightness = o.lampBrightness;
    film(stage, seq);
    const platform::GeneratedSequenceSource* sequence = stage.sequence;
    CameraDevice& device = CameraDevice::instance();

    // Detection inside the frame, so a trial repeats exactly.
    struct RestoreSettings {
        // Copied before the override below and restored by the destructor, so the caller's
        // settings come back even if the trial throws.
        Settings saved = Settings::global();
        ~RestoreSettings() { Settings::setGlobal(saved); }
    } restore;
    Settings settings = restore.saved;
    settings.set("tracking.detectionOnWorker", false);
    Settings::setGlobal(settings);
    {
        // The inner block ends the lives of the host and engine before the camera device is reset
        // and the settings are restored.
        Engine engine;
        stage.scenes.registerScenes(engine);
        AppHostOptions hostOptions;
        hostOptions.width = o.size.width;
        hostOptions.height = o.size.height;
        hostOptions.mode = ContextMode::Headless;
        // Each step advances 1/30 s whatever the real time taken; the conversion of liveSeconds to
        // frames below relies on the same rate.
        hostOptions.fixedDeltaTime = 1.0f / 30.0f;
        AppHost host(engine, hostOptions);
        engine.loadScene(stage.colouringScene);
        bool configured = false;
        int liveFrames = -1;  // frames left to run after the reveal, with a live texture
        for (int i = 0; i < o.maxFrames && host.step(); ++i) {
            // Looked up again on each frame, so the loop copes with frames in which the object
            // does not exist.
            SwitchTexture* st = engine.findObjectOfType<SwitchTexture>();
            if (st && !configured) {
                st->quality = o.quality;
                // The mask comes from the print master of the same page that is being filmed, and
                // is made only when white balance asks for it.
                if (o.quality.whiteBalance) st->quality.paperMask = CaptureQuality::paperMaskOf(page.printMasterPath());
                configured = true;
            }
            // `captured` acts as a latch: isReady may stay true on later frames, but only the
            // first is measured, while the sequence's last truth still belongs to the frame just
            // run.
            if (st && st->isReady && !result.captured) {
                result.captured = true;
                result.frame = i + 1;
                result.measurement = measure(*st, device, sequence->lastTruth().pages.front(), result.groundTruth);
                // Kept apart because the live branch below may overwrite `ours`.
                result.first = result.measurement.ours;
                if (!o.quality.liveTexture) break;
            }
            if (st && st->isShow && o.quality.liveTexture) {
                // Set on the first shown frame. With liveSeconds = 1.0 the count starts at 30 and
                // reaches 0 thirty frames later, when the texture is measured.
                if (liveFrames < 0) liveFrames = static_cast<int>(o.liveSeconds * 30);
                if (liveFrames-- == 0) {
                    const cv::Mat now = CaptureFidelity::toBgr(*st->guiTexture);
                    // Only the capture and its score are replaced; the oracle, timing and corner
                    // error still describe the first capture. If maxFrames runs out earlier, the
                    // first score stays.
                    result.measurement.capture = now;
                    result.measurement.ours = CaptureFidelity::compare(now, result.groundTruth);
                    break;
                }
            }
        }
    }
    device.reset();
    return result;
}

}  // namespace pagepop::app

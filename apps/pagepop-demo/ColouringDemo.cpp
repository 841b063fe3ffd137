/*
 * Plays the colouring app on a synthetic camera sequence and records what happens.
 * runColouringDemo publishes the settings, prepares and films a coloured page, then runs the
 * engine for a set number of frames. Each rendered frame goes to FrameWatch, which writes the
 * video and key frames, measures the capture once and keeps its findings in Watch. It also passes
 * the frame to DemoSave, which does the pressing of buttons. After the last frame summaryOf turns
 * the Watch into summary.json, and the exit code is taken from the same findings.
 */
#include "ColouringDemo.hpp"
#include "DemoSave.hpp"

#include "DemoConsole.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include "content/trial/CaptureFidelity.hpp"
#include "content/trial/CaptureTrial.hpp"
#include "content/DemoSequence.hpp"
#include "app/colouring/ImageTrackableBehaviour.hpp"
#include "app/colouring/SwitchTexture.hpp"
#include "app/shell/SceneCatalogue.hpp"
#include "engine/core/Engine.hpp"
#include "engine/core/Settings.hpp"
#include "engine/host/AppHost.hpp"
#include "engine/render/Screen.hpp"
#include "engine/host/VideoWriter.hpp"
#include "engine/math/Quat.hpp"
#include "engine/ui/UiGroup.hpp"
#include "engine/ui/UiScale.hpp"
#include "platform/ads/AdNetwork.hpp"
#include "platform/ads/HouseAdNetwork.hpp"
#include "platform/camera/CameraDevice.hpp"
#include "content/ColouringSimulator.hpp"
#include "content/GeneratedSequenceSource.hpp"
#include "platform/camera/PageCatalogue.hpp"

namespace pagepop::demo {

using namespace pagepop::engine;
namespace {

namespace fs = std::filesystem;
using app::CaptureFidelity;
using app::SwitchTexture;
using platform::CameraDevice;

// One rate serves the sequence, the video, the engine's step and the window's pacing, so they stay
// in step. Waits elsewhere are counted in frames: 45 frames are 1.5 s at this rate, and changing
// it changes their length in seconds.
constexpr double kFps = 30;
// At 30 frames per second this asks for 12 * 30 = 360 frames.
constexpr double kSequenceSeconds = 12;

// Prints with a set number of decimals, rounded: fixed(29.987, 2) gives "29.99". snprintf cuts a
// longer text to the buffer instead of running past it.
std::string fixed(double v, int digits) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    return buf;
}

// A failed write is printed and returned, and the run goes on; keyFrame uses the result to list
// only pictures that were written.
bool writePng(const fs::path& file, const cv::Mat& bgr) {
    if (!cv::imwrite(file.string(), bgr)) {
        std::cout << "[demo] could not write " << file.string() << std::endl;
        return false;
    }
    return true;
}

// What the demo watches of the colouring, frame by frame.
struct Watch {
    // Frames count from 1 here, one more than the host's index, so -1 in the fields below can mean
    // "not yet" and a test for > 0 means "has happened".
    std::int64_t frame = 0;
    std::int64_t trackedFrames = 0;
    std::int64_t firstTracked = -1;
    std::int64_t redFrames = 0;
    std::int64_t captureFrame = -1;
    std::int64_t shownFrame = -1;
    Quat lastRotation;           // the model's in the previous frame once shown
    float modelTurnDegrees = 0;  // how far it turned on the page since it was shown
    bool bannerShown = false;
    bool captured = false;
    app::CaptureTrial::Measurement capture;  // valid once `captured`
    std::vector<std::string> keyFrames;
};

// What the viewer sees at this point of the run.
const char* phaseOf(const SwitchTexture* st, bool found) {
    if (!st) return "the start page";
    if (st->isShow) return "the house stands on the page in the child's colours";
    if (st->isReady) return "green frame: hold still";
    if (st->isCapture) return "capturing the colouring";
    return found ? "red frame: fit the whole page on the screen" : "looking for the page";
}

// The capture against the ideal one first: that is what the app controls.
std::string fidelityLine(const app::CaptureTrial::Measurement& m) {
    if (!m.oracleMade) return "PSNR " + fixed(m.ours.psnr, 2) + " dB, SSIM " + fixed(m.ours.ssim, 3) + " against the page";
    // Positive differences mean that the app's capture is worse than the ideal one. With an ideal
    // of 30.00 dB and a capture at 29.70 dB, dp is 0.30, which is within the 0.5 dB limit if SSIM
    // holds too.
    const double dp = m.oracle.psnr - m.ours.psnr, ds = m.oracle.ssim - m.ours.ssim;
    // The tolerances are half of the last printed digit (two decimals for PSNR, three for SSIM),
    // so a difference that would print as zero is called the same.
    std::string line = std::abs(dp) < 0.005 && std::abs(ds) < 0.0005
                           ? "the same as the ideal capture"
                           : fixed(dp, 2) + " dB PSNR and " + fixed(ds, 3) + " SSIM below the ideal capture" +
                                 (dp <= 0.5 && ds <= 0.02 ? " (within 0.5 dB and 0.02)" : " (outside 0.5 dB and 0.02)");
    return line + "; both against the page itself: PSNR " + fixed(m.ours.psnr, 2) + " dB, SSIM " + fixed(m.ours.ssim, 3) +
           " (ideal " + fixed(m.oracle.psnr, 2) + " dB, " + fixed(m.oracle.ssim, 3) + ")";
}

// Follows the colouring frame by frame: the video, the key frames, the capture's measurement,
// the reveal, the progress line.
struct FrameWatch {
    // The references point at locals of runColouringDemo, which must outlive this object. The
    // struct is filled by position there, so the order of these members matters.
    const DemoOptions& o;
    Engine& engine;
    DemoConsole& console;
    DemoSave& save;
    VideoWriter& video;
    const std::int64_t total;
    const platform::GeneratedSequenceSource* sequence;
    const cv::Mat& truth;
    Watch w;

    void say(const std::string& line) { console.say(line); }

    void keyFrame(const Texture& frame, const std::string& name) {
        // The name comes without its extension. Only the file name goes into the list, as the
        // summary lies in the same folder.
        const fs::path file = o.out / (name + ".png");
        if (writePng(file, CaptureFidelity::toBgr(frame))) w.keyFrames.push_back(file.filename().string());
    }

    void onFrame(const Texture& frame, std::int64_t i) {
        w.frame = i + 1;
        // The writer was opened for exactly this size, so a frame of another size is left out of
        // the video but still watched below.
        if (frame.width() == o.width && frame.height() == o.height) video.write(frame);
        // Looked up anew for each frame, since the object comes and goes with its scene; a kept
        // pointer could outlive it.
        SwitchTexture* st = engine.findObjectOfType<SwitchTexture>();
        const bool found = st && st->trackable && st->trackable->isFound;
        if (found) {
            ++w.trackedFrames;
            if (w.firstTracked < 0) w.firstTracked = w.frame;
        }
        if (w.frame == 20) keyFrame(frame, "01_start_page");
        // The increment stands last in the condition, so it counts just the frames that pass all
        // the other tests. They need not follow one another, and the picture is taken once, on the
        // twelfth.
        if (st && !st->isCapture && found && st->markerPlane && st->markerPlane->activeSelf() && ++w.redFrames == 12)
            keyFrame(frame, "02_scanning_red_frame");
        // Must come before the next test, which relies on captureFrame, and before the later steps
        // can change what is on show. The flag makes it happen once per run.
        if (st && st->isReady && !w.captured) captured(frame, *st);
        // 45 frames after the capture, for example frame 195 for a capture at frame 150.
        if (w.captured && w.frame == w.captureFrame + 45) keyFrame(frame, "04_confirming_green_frame");
        // Runs before save.onFrame so that shownFrame is already set when the save's countdown
        // looks at it, in the very frame of the reveal.
        followModel(frame, st);
        // Once seen, the banner stays noted: the summary tells whether it appeared at some time,
        // not whether it is there at the end.
        if (UiGroup* ads = platform::AdNetwork::current().screenLayer().get())
            w.bannerShown = w.bannerShown || ads->object().findChild(platform::HouseAdNetwork::kBannerObject) != nullptr;
        save.onFrame(engine, w.frame, w.shownFrame, [&](const std::string& name) { keyFrame(frame, name); });
        if (w.frame == total) keyFrame(frame, "07_last_frame");
        console.progress(w.frame, total, phaseOf(st, found));
    }

    // The frame just rendered is the one the capture read.
    void captured(const Texture& frame, const SwitchTexture& st) {
        w.captured = true;
        w.captureFrame = w.frame;
        keyFrame(frame, "03_captured_screen");
        // Compares the capture with the page's true place in the sequence's latest picture, so it
        // has to run in the frame of the capture, before the sequence moves on. front() needs at
        // least one page in that truth.
        w.capture = app::CaptureTrial::measure(st, CameraDevice::instance(), sequence->lastTruth().pages.front(), truth);
        const app::CaptureTrial::Measurement& m = w.capture;
        writePng(o.out / "capture.png", m.capture);
        // The ideal capture is not made in every case; without it there is no picture to write,
        // and fidelityLine compares with the page alone.
        if (m.oracleMade) writePng(o.out / "oracle_capture.png", m.oracleCapture);
        say("captured the colouring at frame " + std::to_string(w.frame) + ": " + fidelityLine(m) + "; corners off by " +
            fixed(m.cornerErrorPx, 2) + " px; a " + std::to_string(m.regionW) + "x" + std::to_string(m.regionH) +
            " region to 512x512 in " + fixed(m.captureMs, 1) + " ms");
    }

    // The reveal, and how far the model turns on the page after it.
    void followModel(const Texture& frame, const SwitchTexture* st) {
        // The model may be missing even when the scene is there, so each use below tests it.
        SceneObject* model = st ? st->coloredObject.get() : nullptr;
        if (st && st->isShow && w.shownFrame < 0) {
            w.shownFrame = w.frame;
            // The starting point for the turn. The block below runs in this same frame and so adds
            // nothing for it.
            if (model) w.lastRotation = model->transform().localRotation();
            say("the model wears the colouring from frame " + std::to_string(w.frame) + "; the view turns back and the camera "
                "goes round to the house's front");
        }
        if (w.shownFrame > 0 && model) {
            const Quat now = model->transform().localRotation();
            // Adds up the small turns from frame to frame instead of comparing the first and last
            // rotation: a full circle counts as 360 degrees, not 0.
            w.modelTurnDegrees += Quat::angle(w.lastRotation, now);
            w.lastRotation = now;
        }
        // One second after the reveal; a run that ends earlier has no such picture.
        if (w.shownFrame > 0 && w.frame == w.shownFrame + 30) keyFrame(frame, "05_model_in_colours");
        // Before the save, whose interstitial would cover it.
        static_assert(DemoSave::kAfterShown > 42);
        if (w.shownFrame > 0 && w.frame == w.shownFrame + 42) keyFrame(frame, "05b_model_turning");
    }
};

// summary.json: the capture's fidelity, what was seen when, and the run's settings.
nlohmann::ordered_json summaryOf(const Watch& w, const DemoOptions& o, const std::string& pageName, bool videoOk,
                                 bool ffmpeg, bool window) {
    // The ordered kind keeps the keys in the order in which they are set, so the file reads the
    // same way from run to run.
    nlohmann::ordered_json summary;
    summary["captured"] = w.captured;
    // Rounds to four decimals (31.41592 becomes 31.4159). A value that was not measured is written
    // as null, so the key is there in either case and a default 0 is not taken for a result.
    auto number = [&](const char* key, double v, bool have) {
        if (have)
            summary[key] = std::round(v * 10000.0) / 10000.0;
        else
            summary[key] = nullptr;
    };
    number("psnr", w.capture.ours.psnr, w.captured);
    number("ssim", w.capture.ours.ssim, w.captured);
    number("oracle_psnr", w.capture.oracle.psnr, w.capture.oracleMade);
    number("oracle_ssim", w.capture.oracle.ssim, w.capture.oracleMade);
    number("capture_ms", w.capture.captureMs, w.captured);
    // The differences mean something only when both the capture and the ideal one exist.
    const bool compared = w.captured && w.capture.oracleMade;
    number("psnr_below_oracle_db", w.capture.oracle.psnr - w.capture.ours.psnr, compared);
    number("ssim_below_oracle", w.capture.oracle.ssim - w.capture.ours.ssim, compared);
    // Uses the same limits as fidelityLine; change both together. Without a comparison this is
    // false rather than null.
    summary["within_quality_bar"] =
        compared && w.capture.oracle.psnr - w.capture.ours.psnr <= 0.5 && w.capture.oracle.ssim - w.capture.ours.ssim <= 0.02;
    number("corner_error_px", w.capture.cornerErrorPx, w.captured);
    // The frame numbers are written as they stand, so -1 in the file means that the event did not
    // occur.
    summary["capture_frame"] = w.captureFrame;
    summary["capture_region"] = {w.capture.regionW, w.capture.regionH};
    summary["shown_frame"] = w.shownFrame;
    summary["model_turned_degrees"] = std::round(w.modelTurnDegrees * 10.0) / 10.0;
    summary["banner_shown"] = w.bannerShown;
    summary["first_tracked_frame"] = w.firstTracked;
    summary["tracked_frames"] = w.trackedFrames;
    summary["frames"] = w.frame;
    summary["fps"] = kFps;
    summary["size"] = {o.width, o.height};
    summary["seed"] = o.seed;
    summary["page"] = pageName;
    summary["video"] = videoOk ? nlohmann::json("ar_view.mp4") : nlohmann::json(nullptr);
    summary["video_encoder"] = ffmpeg ? "ffmpeg (H.264)" : "OpenCV (MPEG-4)";
    summary["key_frames"] = w.keyFrames;
    summary["window"] = window;
    return summary;
}

}  // namespace

// The stages depend on one another: output folder, console, settings, content, sequence, engine,
// host. An early failure returns 1 before a summary is written.
int runColouringDemo(const DemoOptions& o) {
    const auto wallStart = std::chrono::steady_clock::now();
    const fs::path assets = o.assets.empty() ? app::SceneCatalogue::defaultAssets() : o.assets;
    if (!o.assets.empty()) ::setenv("PAGEPOP_ASSETS_DIR", assets.string().c_str(), 1);  // the UI font lives there
    std::error_code ec;
    // A folder that already exists is no error here, so a second run into it overwrites files of
    // the same name.
    fs::create_directories(o.out, ec);
    if (ec) {
        std::cout << "[demo] cannot make the output folder " << o.out.string() << ": " << ec.message() << std::endl;
        return 1;
    }
    // Opened after the folder is made, because the log file lies in it, and before the rest, so
    // that the log of the set-up is kept too.
    DemoConsole console(o.out / "app.log");
    auto say = [&](const std::string& line) { console.say(line); };
    say("PagePop demo: a child's coloured page, seen by a camera, becomes a 3D house in the child's colours");

    // Detection inside the frame, so a run repeats exactly.
    Settings settings = Settings::global();
    // Changes a copy of the settings; nothing takes effect until setGlobal below.
    settings.set("tracking.detectionOnWorker", false);
    // The bundled house ads, unless the settings name a folder of their own.
    if (!settings.string("ads.houseAdsFolder")) settings.set("ads.houseAdsFolder", (assets / "ads").string());
    DemoSave save(o.out, say);
    // May add the data folder and the secrets to the copy, so it has to come before setGlobal.
    save.prepare(settings);
    Settings::setGlobal(settings);

    // Held outside the try block because the stage is needed for the whole run. Only missing
    // content is turned into a message and exit code 1; other exceptions pass through.
    std::optional<app::CaptureTrial::Stage> staged;
    try {
        staged = app::CaptureTrial::prepare(assets, o.seed);
    } catch (const app::CaptureTrial::MissingContent& e) {
        say(e.what());
        return 1;
    }
    // References into the stage, valid as long as `staged` is neither reset nor filled again.
    app::CaptureTrial::Stage& stage = *staged;
    const platform::PageDescription& page = stage.page;
    const app::SceneCatalogue& scenes = stage.scenes;
    const cv::Mat& truth = stage.groundTruth;
    say("colouring '" + page.title + "' as a child would (seed " + std::to_string(o.seed) + ")");
    writePng(o.out / "coloured_page.png", stage.coloured);
    writePng(o.out / "ground_truth.png", truth);

    app::DemoSequence::Options seq;
    seq.seed = o.seed;
    seq.size = {o.width, o.height};
    seq.fps = kFps;
    seq.seconds = kSequenceSeconds;
    // Films with the seed, size and rate set above. The sequence pointer is taken from the stage
    // afterwards, and its frame count goes into the length of the run.
    app::CaptureTrial::film(stage, seq);
    const platform::GeneratedSequenceSource* sequence = stage.sequence;
    CameraDevice& device = CameraDevice::instance();
    device.setCameraType(0);

    Engine engine;
    // The scenes must be known to the engine before loadScene asks for the first one.
    scenes.registerScenes(engine);
    // As in the app: the UI laid out for the reference size fits a demo of any --size.
    UiScale::setReference(scenes.uiReference());
    AppHostOptions hostOptions;
    hostOptions.width = o.width;
    hostOptions.height = o.height;
    hostOptions.title = "PagePop demo";
    // Each frame stands for 1/30 s of the app's time, however long it takes to render.
    hostOptions.fixedDeltaTime = static_cast<float>(1.0 / kFps);
    hostOptions.mode = o.display == DemoOptions::Display::Headless ? ContextMode::Headless
                       : o.display == DemoOptions::Display::Window ? ContextMode::Window
                                                                   : ContextMode::Automatic;
    AppHost host(engine, hostOptions);
    say(std::string(host.hasWindow() ? "in a window" : "headless") + ", " + std::to_string(o.width) + "x" +
        std::to_string(o.height) + " at " + fixed(kFps, 0) + " frames per second; the app's log goes to " +
        (console.logging() ? (o.out / "app.log").string() : std::string("standard error")));

    VideoWriter video(o.out / "ar_view.mp4", o.width, o.height, kFps);
    // The start page's 2.5 s, then the whole sequence and a moment of its last picture.
    const std::int64_t total =
        o.frames > 0 ? o.frames : static_cast<std::int64_t>(std::ceil(2.5 * kFps)) + sequence->frameCount() + 15;
    engine.loadScene(scenes.first());

    // Filled in the order of FrameWatch's members; the last, empty pair of braces starts a fresh
    // Watch.
    FrameWatch watch{o, engine, console, save, video, total, sequence, truth, {}};
    // The fixed origin for pacing: frame 90 is due 3 s after it. As each due time is counted from
    // here and not from the previous frame, one slow frame does not delay all that follow. Without
    // a window there is no waiting.
    const auto paceStart = std::chrono::steady_clock::now();
    if (host.hasWindow())
        host.setBeforeFrame([&](std::int64_t i) {
            std::this_thread::sleep_until(paceStart + std::chrono::duration<double>(static_cast<double>(i) / kFps));
        });
    host.setFrameHook([&](const Texture& frame, std::int64_t i) { watch.onFrame(frame, i); });
    host.run(total);
    const Watch& w = watch.w;
    if (w.shownFrame > 0)
        say("the model turned " + fixed(w.modelTurnDegrees, 1) + " degrees on the page after the reveal");
    // Closed before the summary, which reports whether the video is complete.
    const bool videoOk = video.close();
    // The camera device is one shared instance that lives on after this function, so it is reset
    // while the stage is still there.
    device.reset();

    // Real time since the start of the function, set-up included, not the length of the video.
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    nlohmann::ordered_json summary = summaryOf(w, o, page.name, videoOk, video.usesFfmpeg(), host.hasWindow());
    // Adds the save's own keys after those of summaryOf.
    save.summarise(summary);
    summary["elapsed_seconds"] = std::round(elapsed * 10.0) / 10.0;
    std::ofstream(o.out / "summary.json") << summary.dump(2) << "\n";
    console.endProgress();
    if (!w.captured) say("the page was not captured");
    if (!videoOk) say("the video was not written completely");
    if (save.pressed() && !save.written()) say("the saved colouring was not written");
    if (console.logging())
        say("the app's log is " + (o.out / "app.log").string() + " (" + std::to_string(console.warnings()) + " warnings, " +
            std::to_string(console.errors()) + " errors)");
    say("done in " + fixed(elapsed, 1) + " s: watch " + (o.out / "ar_view.mp4").string() + "; the key frames, capture.png and " +
        "summary.json are in " + o.out.string() + "/");
    // A run cut short by --frames before the capture gives 1. One that ends after the capture but
    // before Save is due can still give 0; once Save was tried, its decrypted file must have been
    // written.
    return w.captured && videoOk && (!save.pressed() || save.written()) ? 0 : 1;
}

}  // namespace pagepop::demo

#pragma once
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <opencv2/core.hpp>

#include "app/colouring/CaptureQuality.hpp"
#include "app/shell/SceneCatalogue.hpp"
#include "content/DemoSequence.hpp"
#include "platform/camera/PageDescription.hpp"
#include "content/trial/CaptureFidelity.hpp"
#include "content/SequenceGenerator.hpp"

namespace pagepop::platform {
class CameraDevice;
class GeneratedSequenceSource;
}

namespace pagepop::app {

class SwitchTexture;

// The colouring road measured: a capture compared with the page as coloured, next to the
// ideal capture of the same frame (CaptureFidelity::oracle at the true corners).
class CaptureTrial {
public:
    struct Measurement {
        CaptureFidelity::Score ours, oracle;
        bool oracleMade = false;
        double captureMs = 0;
        int regionW = 0, regionH = 0;
        double cornerErrorPx = 0;  // mean distance of the projected corners from the true ones
        cv::Mat capture;            // BGR, upright, 512 x 512
        cv::Mat oracleCapture;      // empty when the true region is empty
    };

    struct Options {
        std::filesystem::path assets;  // empty: the bundled assets
        std::uint64_t seed = 7;
        cv::Size size{1280, 720};
        int maxFrames = 200;  // frames of the sequence to wait for the capture
        // The capture's opt-in improvements (the paper mask is made from the page here).
        CaptureQuality quality;
        // The demo sequence's camera and light (see DemoSequence::Options).
        double exposure = -1, noiseSigma = -1, lampWarmth = 0, lampBrightness = 1;
        // With a live texture, how long after the reveal the colouring is measured.
        double liveSeconds = 1.0;
    };

    struct Result {
        bool captured = false;
        int frame = 0;  // frames run until the capture, counted from the colouring scene's start
        Measurement measurement;  // with a live texture, its colouring liveSeconds after the reveal
        CaptureFidelity::Score first;  // the capture itself, before any live refresh
        cv::Mat groundTruth;  // BGR, 512 x 512
    };

    // What a trial and the demo start from: the assets' colouring scene, its first page, the
    // page coloured as a child would, and the camera sequence that shows it.
    struct Stage {
        SceneCatalogue scenes;
        std::string colouringScene;  // its name
        platform::PageDescription page;
        cv::Mat master;       // the print master, BGR
        cv::Mat coloured;     // the page as coloured, BGR, the master's size
        cv::Mat groundTruth;  // the coloured page as an ideal capture, BGR, 512 x 512
        const platform::GeneratedSequenceSource* sequence = nullptr;  // owned by the camera device
    };
    // The assets lack the scene, the page or its print master.
    struct MissingContent : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    // Loads the assets and colours the page with `seed`; throws MissingContent naming what is missing.
    [[nodiscard]] static Stage prepare(const std::filesystem::path& assets, std::uint64_t seed);
    // Makes the stage's sequence (made with `options`) the rear camera's source on a reset
    // camera device.
    static void film(Stage& stage, const DemoSequence::Options& options);

    // Measures the capture `st` has just made (call at the end of the frame in which
    // `isReady` turned true): `page` is the true page of the picture the device shows.
    [[nodiscard]] static Measurement measure(const SwitchTexture& st, const platform::CameraDevice& device,
                                             const platform::PageTruth& page, const cv::Mat& groundTruth);

    // Headless: the first page of the assets' colouring scene, coloured with `seed`, on the
    // demo sequence, until the first capture. Takes over the camera device (reset after).
    [[nodiscard]] static Result run(const Options& options);
};

}  // namespace pagepop::app

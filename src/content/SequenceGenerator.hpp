#pragma once
#include "platform/tracker/CameraIntrinsics.hpp"

#include <opencv2/core.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pagepop::platform {

// Ground truth of one page in one generated frame.
struct PageTruth {
    std::array<cv::Point2d, 4> corners;  // picture px, top-left origin: TL, TR, BR, BL
    cv::Matx44f pose;                    // page in the camera (engine) frame, as the tracker reports it
    double visibleShare = 0;             // share of the page's area inside the picture
    double coverage = 0;                 // share of the picture the page covers
    double occludedShare = 0;            // share of the page's visible area under the hand
};

struct FrameTruth {
    double timestamp = 0;
    cv::Point2d streak;  // render(): the line the motion blur drew across the picture during the exposure (px); zero when sharp
    std::vector<PageTruth> pages;  // one per page on the desk, in the order of SequenceOptions::pages
};

// How a generated sequence looks and moves.
enum class Scenario {
    Smooth,  // hand-held, slow sway and tremor, coloured page, mild noise
    Blur,    // faster hand motion with motion blur
    Hard,    // far, steep tilt, close partial views, hand in view, warm/cool light, page leaving view
    Enter,   // starts on the desk beside the page, then pans onto it and comes closer
    Empty,   // the desk without the target page (other pages and clutter only)
    Scripted,  // the camera follows SequenceOptions::cameraPath, with a light hand tremor, in steady light
    PanIn,   // pans onto the page from the left, the top, the right and the bottom in turn, slight blur
    Whip,    // whip pans off the page and back, heavy motion blur
    Tilt,    // tilts from above to 70 degrees from several sides, and back
    Dim,     // hand-held in dim light: dark, noisy, long exposure
};

// What lies on the desk around the pages.
enum class DeskStyle {
    Cluttered,  // papers with words, mugs, sticks and two other colouring pages: the tracker's test
    Calm,       // a wood surface with a pencil and a crayon: what a person would film
};

[[nodiscard]] std::optional<Scenario> scenarioFromName(std::string_view name);
[[nodiscard]] const char* scenarioName(Scenario s);
// The scenarios a command line can name: all but Scripted, which needs a camera path.
[[nodiscard]] std::vector<Scenario> namedScenarios();
// Their names joined by `separator`, the last two by `last` ("smooth, blur, ... or dim").
[[nodiscard]] std::string namedScenarioList(std::string_view separator = ", ", std::string_view last = " or ");

struct GeneratedPage {
    cv::Mat master;              // print master (CV_8UC3); empty: line art made from the seed
    double widthMetres = 0.21;   // printed width
    cv::Point2d centre{0, 0};    // on the desk, metres
    double angleDeg = 0;         // turn on the desk
    bool coloured = true;        // coloured by PageColourer from the seed, else plain
    cv::Mat appearance;          // what lies on the desk instead (master-sized CV_8UC3), if given
};

// One key of a scripted camera path; the camera moves smoothly through the keys.
struct CameraKey {
    double at = 0;           // share of the sequence, 0 .. 1
    double distance = 0.55;  // metres from the point looked at
    double tiltDeg = 15;     // from straight above
    double azimuthDeg = 90;  // seen from this side; 90: from beyond the followed page's bottom edge
    double rollDeg = 0;      // about the view axis
    double x = 0, y = 0;     // the point looked at on the desk, metres (y toward the followed page's bottom edge)
};

struct SequenceOptions {
    std::uint64_t seed = 1;
    int frames = 300;
    cv::Size size{1280, 720};
    double fps = 30;
    double hfovDeg = 60;
    Scenario scenario = Scenario::Smooth;
    // Pages on the desk; empty: one page at the desk centre. The first is the one the camera
    // follows. In the Empty scenario the followed page is left off the desk.
    std::vector<GeneratedPage> pages;
    double pixelsPerMetre = 4000;  // desk texture resolution
    DeskStyle desk = DeskStyle::Cluttered;
    // The desk's things (its grain, props or clutter) lie turned with the followed page, as a
    // child's things face the child: a page turned half a turn toward the far side of the
    // camera then has its desk turned with it, so nothing on the desk reads upside down
    // beside it. Off: the desk lies as drawn, whatever the page's turn.
    bool deskTurnsWithPage = false;
    // Overrides of the scenario's defaults (negative: keep the default).
    double noiseSigma = -1;       // grey levels
    double exposure = -1;         // share of the frame interval the shutter is open
    // A lamp over the scene, on top of the scenario's light: 0 neutral, 1 a warm bulb, 2 a
    // candle-warm one; and the brightness it gives (1: as the scenario has it).
    double lampWarmth = 0;
    double lampBrightness = 1;
    // The camera's path in the Scripted scenario: two keys at least, in order of `at`.
    std::vector<CameraKey> cameraPath;
};

// A coloured page on a desk (cluttered or calm) seen by a moving pinhole camera, with ground truth for
// every frame. Frames are rendered on demand and the same options always give the same frames.
class SequenceGenerator {
public:
    explicit SequenceGenerator(SequenceOptions options);
    ~SequenceGenerator();
    SequenceGenerator(const SequenceGenerator&) = delete;
    SequenceGenerator& operator=(const SequenceGenerator&) = delete;

    [[nodiscard]] const SequenceOptions& options() const { return options_; }
    [[nodiscard]] CameraIntrinsics intrinsics() const;
    [[nodiscard]] int frameCount() const { return options_.frames; }
    // The print master of page `i` (what a target is built from) and its printed width.
    [[nodiscard]] const cv::Mat& master(size_t i = 0) const;
    [[nodiscard]] double pageWidthMetres(size_t i = 0) const;
    // Renders frame `index` (0-based) into `bgr` (CV_8UC3) and returns its ground truth.
    FrameTruth render(int index, cv::Mat& bgr) const;
    // Ground truth only (cheap).
    [[nodiscard]] FrameTruth truth(int index) const;

private:
    struct Impl;
    SequenceOptions options_;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pagepop::platform

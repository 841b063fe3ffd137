#include "content/DemoSequence.hpp"

#include <stdexcept>
#include <vector>

namespace pagepop::app {

platform::SequenceOptions DemoSequence::make(const cv::Mat& master, const cv::Mat& coloured, double widthMetres,
                                             const Options& o) {
    if (master.empty() || master.type() != CV_8UC3 || coloured.size() != master.size() || coloured.type() != CV_8UC3)
        throw std::invalid_argument("the demo sequence needs a BGR print master and a coloured page of its size");
    if (!(o.seconds > kWhollyInViewBy + 4)) throw std::invalid_argument("the demo sequence needs time for the confirmation");
    platform::SequenceOptions s;
    s.seed = o.seed;
    s.size = o.size;
    s.fps = o.fps;
    s.frames = static_cast<int>(o.seconds * o.fps) + 1;
    s.scenario = platform::Scenario::Scripted;
    s.hfovDeg = 60;
    s.pixelsPerMetre = 4000;
    s.desk = platform::DeskStyle::Calm;
    s.exposure = o.exposure;
    s.noiseSigma = o.noiseSigma;
    s.lampWarmth = o.lampWarmth;
    s.lampBrightness = o.lampBrightness;

    platform::GeneratedPage page;
    page.master = master;
    page.appearance = coloured;
    page.widthMetres = widthMetres;
    page.angleDeg = 180;  // the child sits across the table from the camera
    s.pages.push_back(page);
    // With the child's things: the app shows the camera picture turned by half a turn while
    // scanning, and all of the desk then reads the right way up, not only the page.
    s.deskTurnsWithPage = true;

    // Seconds, distance, tilt, azimuth, roll, looked-at point (x, y).
    struct Key {
        double t, d, tilt, az, roll, x, y;
    };
    // On the screen (turned by half a turn) the page slides in from the right: a part of it
    // first, then all of it with its bottom-right corner near the screen's, so the region
    // from its top-left corner to the screen's corner is about the page itself. Then the
    // camera centres it and holds still through the confirmation. Once the model shows (and
    // the view has turned back to the camera's own picture), the camera leans lower and goes
    // round the page to the side of its bottom edge, where the house's front faces, so the
    // page and the model end upright and facing the viewer.
    const Key keys[] = {
        {0.0, 0.40, 10, 90, 0, 0.215, 0.015},
        {1.0, 0.40, 10, 90, 1, 0.205, 0.015},
        {kWhollyInViewBy, 0.40, 10, 90, 0, 0.148, 0.015},
        {3.3, 0.40, 10, 90, 0, 0.01, 0.0},
        {5.0, 0.40, 11, 90, -1, -0.004, 0.003},
        {5.8, 0.40, 14, 92, 0, 0.0, 0.005},
        {7.3, 0.42, 28, 150, 0, 0.0, 0.0},
        {8.8, 0.41, 40, 225, 0, 0.0, 0.0},
        {10.3, 0.40, 44, 270, 0, 0.0, 0.0},
        {12.0, 0.40, 44, 272, 0, 0.0, 0.0},
    };
    const double duration = (s.frames - 1) / o.fps;
    std::vector<Key> path;
    for (const Key& k : keys)
        if (k.t < duration) path.push_back(k);
    path.push_back(path.back());
    path.back().t = duration;  // hold the last pose to the end
    for (const Key& k : path) {
        platform::CameraKey c;
        c.at = k.t / duration;
        c.distance = k.d;
        c.tiltDeg = k.tilt;
        c.azimuthDeg = k.az;
        c.rollDeg = k.roll;
        c.x = k.x;
        c.y = k.y;
        s.cameraPath.push_back(c);
    }
    return s;
}

}  // namespace pagepop::app

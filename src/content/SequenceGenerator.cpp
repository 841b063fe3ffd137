/*
 * Renders a synthetic video of colouring pages on a desk, and reports for each frame where the
 * pages lie in the picture. The constructor turns the options into camera keys, noise and light
 * settings, draws the whole desk with its pages into one texture, and builds a pyramid from it.
 * After that nothing in the shared state changes: truth() and render() both derive the camera pose
 * from the frame's time, so frames can be asked for in any order. render() warps the desk texture
 * through that pose, then adds motion blur, hands, light and sensor noise in that order.
 */
#include "content/SequenceGenerator.hpp"

#include "content/LineArtGenerator.hpp"
#include "content/PageColourer.hpp"
#include "platform/tracker/PageGeometry.hpp"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <vector>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace pagepop::platform {

namespace {

constexpr double kDeg = std::numbers::pi / 180.0;

// Where the camera is: `dist` metres from the point it looks at on the desk, `tilt` degrees
// from straight above, seen from `azimuth` degrees (90: from beyond the page's bottom edge),
// turned by `roll` degrees about its view axis.
struct CameraState {
    // The order is a contract: at(i) counts doubles onward from dist and cs() fills the fields by
    // position. A new component must be a double placed after ty, with kN raised to match.
    double dist = 0.55, tilt = 15, azimuth = 90, roll = 0, tx = 0, ty = 0;
    static constexpr int kN = 6;
    double& at(int i) { return (&dist)[i]; }
    [[nodiscard]] double at(int i) const { return (&dist)[i]; }
};

// One stop on the camera's path. A key list must run in ascending time, because stateAt() searches
// it from the front.
struct Key {
    double time;  // seconds
    CameraState s;
};

// Passes through p1 at t = 0 and p2 at t = 1, while p0 and p3 only set the slopes there. With 0,
// 0, 1, 1 the middle is 0.5. Two equal neighbours do not quite freeze the value: 0, 1, 1, 1 gives
// 1.0625 halfway, so a pause in a script still drifts a little after a quick move.
double catmullRom(double p0, double p1, double p2, double p3, double t) {
    const double t2 = t * t, t3 = t2 * t;
    return 0.5 * (2 * p1 + (-p0 + p2) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t2 + (-p0 + 3 * p1 - 3 * p2 + p3) * t3);
}

// A small sum of sines: smooth, deterministic, zero mean, amplitude about 1.
struct Wobble {
    // Frequencies in hertz and phases in radians, as the call operator takes seconds.
    double f[3], ph[3];
    // Sets no values itself; it exists so that arrays of wobbles can be declared first and
    // assigned later.
    Wobble() = default;
    Wobble(cv::RNG& rng, double fLo, double fHi) {
        for (int i = 0; i < 3; ++i) {
            f[i] = rng.uniform(fLo, fHi);
            ph[i] = rng.uniform(0.0, 2 * std::numbers::pi);
        }
    }
    [[nodiscard]] double operator()(double t) const {
        double s = 0;
        // The three sines weigh 1, 1/2 and 1/3, so the sum cannot pass 1.833; dividing by 1.83
        // brings that back to about 1.
        for (int i = 0; i < 3; ++i) s += std::sin(2 * std::numbers::pi * f[i] * t + ph[i]) / (i + 1.0);
        return s / 1.83;
    }
};

// Both ends are shares from 0 to 1, compared with index / (frames - 1), and both are exclusive.
struct Window {
    double from, to;  // share of the sequence
};

// Everything that sets one scenario apart from another. The angles and distances in tremorAmp have
// the units of CameraState, since stateAt() adds them to the pose.
struct ScenarioParams {
    std::vector<Key> keys;
    CameraState tremorAmp{};  // amplitudes of the fast tremor per component
    // The noise is a standard deviation in 8-bit levels. The exposure is a share of the time
    // between two frames: 0.7 at 30 fps means the shutter is open for about 23 ms, and 0 turns
    // motion blur off.
    double noise = 2.0, exposure = 0.0;
    // Takes effect only when lighting is true.
    double brightness = 1.0;  // overall light level
    bool lighting = false;
    std::vector<Window> hands;
    // When false, page 0 is left off the desk but keeps its entry in the truth, with no visible
    // share worked out.
    bool targetOnDesk = true;
};

// Keys at fixed spacing, each drawn around a base state within +-range.
std::vector<Key> randomKeys(cv::RNG& rng, double duration, double spacing, const CameraState& base, const CameraState& range) {
    // The list starts one spacing before time 0, because the spline needs a key ahead of the
    // segment it is in, and runs past the end for the same reason. A duration of 3 s at spacing
    // 1.6 gives keys at -1.6, 0, 1.6, 3.2 and 4.8.
    std::vector<Key> keys;
    for (double t = -spacing; t <= duration + 2 * spacing; t += spacing) {
        Key k{t, base};
        // Each key takes six draws from the shared generator, even for components whose range is
        // 0. A different number of keys therefore shifts the random numbers that the tremor, light
        // and desk get afterwards.
        for (int i = 0; i < CameraState::kN; ++i) k.s.at(i) += rng.uniform(-1.0, 1.0) * range.at(i);
        keys.push_back(k);
    }
    return keys;
}

// Script times are shares of the sequence and become seconds here. Shares below 0 and above 1 are
// allowed, and serve as the outer keys that shape the spline at both ends.
std::vector<Key> scriptedKeys(double duration, const std::vector<std::pair<double, CameraState>>& script) {
    std::vector<Key> keys;
    for (const auto& [u, s] : script) keys.push_back({u * duration, s});
    return keys;
}

// Short positional form that keeps the scripts below readable as tables: metres, three angles in
// degrees, then the looked-at point in metres.
CameraState cs(double dist, double tilt, double az, double roll, double tx, double ty) { return {dist, tilt, az, roll, tx, ty}; }

// Only the scenarios that use randomKeys() draw from rng; the scripted ones leave it untouched.
ScenarioParams makeParams(const SequenceOptions& o, cv::RNG& rng) {
    ScenarioParams p;
    // The last frame falls at this time, so 91 frames at 30 fps last 3 s and share 1.0 of a script
    // is frame 90. The lower bound of 1 keeps the duration above zero for a single frame, so that
    // key times stay distinct.
    const double dur = std::max(1, o.frames - 1) / o.fps;
    switch (o.scenario) {
    case Scenario::Smooth:
        p.keys = randomKeys(rng, dur, 1.6, cs(0.56, 18, 90, 0, 0, 0), cs(0.1, 14, 22, 10, 0.03, 0.04));
        p.tremorAmp = cs(0.002, 0.25, 0.25, 0.2, 0.0008, 0.0008);
        p.noise = 2.0;
        p.lighting = true;
        break;
    case Scenario::Blur:
        p.keys = randomKeys(rng, dur, 0.45, cs(0.55, 18, 90, 0, 0, 0), cs(0.1, 14, 25, 15, 0.06, 0.06));
        p.tremorAmp = cs(0.003, 0.6, 0.6, 0.5, 0.002, 0.002);
        p.noise = 2.5;
        p.exposure = 0.7;
        p.lighting = true;
        break;
    case Scenario::Hard:
        // Walks through the difficult views in turn: far away, strongly tilted, rolled by 45
        // degrees, close up on a part of the page, looking half a metre aside, and finally from
        // azimuth 270, which shows the page the other way round. The keys at -0.1 and 1.1 lie
        // outside the sequence and only shape the spline at its ends.
        p.keys = scriptedKeys(dur, {{-0.1, cs(0.5, 15, 90, 0, 0, 0)},
                                    {0.0, cs(0.5, 15, 90, 0, 0, 0)},
                                    {0.1, cs(1.35, 8, 90, 5, 0.02, 0)},
                                    {0.2, cs(1.0, 50, 95, -5, 0, 0)},
                                    {0.3, cs(0.62, 66, 60, 5, 0, 0.01)},
                                    {0.4, cs(0.55, 20, 90, 45, 0, 0)},
                                    {0.5, cs(0.3, 15, 95, 5, 0.055, 0.085)},
                                    {0.58, cs(0.5, 20, 90, 0, 0.5, 0.1)},
                                    {0.68, cs(0.55, 25, 110, -20, 0, 0)},
                                    {0.8, cs(0.6, 25, 270, 0, 0, 0)},
                                    {0.9, cs(0.5, 12, 90, 5, -0.01, 0.02)},
                                    {1.0, cs(0.5, 12, 90, 0, 0, 0)},
                                    {1.1, cs(0.5, 12, 90, 0, 0, 0)}});
        p.tremorAmp = cs(0.002, 0.3, 0.3, 0.25, 0.001, 0.001);
        p.noise = 3.0;
        p.exposure = 0.3;
        p.lighting = true;
        // The first hand reaches its deepest point at share 0.1, just when the camera is farthest
        // away; the second comes back after the look aside.
        p.hands = {{0.03, 0.17}, {0.66, 0.79}};
        break;
    case Scenario::Enter:
        // Slides in from 0.45 m to the left, away over the top and back, then out to about 1.5 m
        // and in again, so the page is met from different sides and at different sizes.
        p.keys = scriptedKeys(dur, {{-0.1, cs(0.5, 15, 90, 0, -0.45, 0)},
                                    {0.0, cs(0.5, 15, 90, 0, -0.45, 0)},
                                    {0.25, cs(0.52, 15, 90, 3, 0, 0)},
                                    {0.35, cs(0.55, 15, 90, 0, 0, -0.42)},
                                    {0.5, cs(0.55, 20, 90, -5, 0, 0)},
                                    {0.62, cs(1.5, 10, 90, 0, 0.05, 0)},
                                    {0.68, cs(1.55, 10, 90, 0, 0.05, 0)},
                                    {0.95, cs(0.5, 18, 90, 4, 0, 0)},
                                    {1.1, cs(0.5, 18, 90, 4, 0, 0)}});
        p.tremorAmp = cs(0.002, 0.25, 0.25, 0.2, 0.0008, 0.0008);
        p.noise = 2.0;
        p.lighting = true;
        break;
    case Scenario::Scripted: {
        // One key gives no segment to move along, so it is refused here rather than padded.
        if (o.cameraPath.size() < 2) throw std::invalid_argument("a scripted sequence needs a camera path of two keys at least");
        std::vector<std::pair<double, CameraState>> script;
        for (const CameraKey& k : o.cameraPath) script.emplace_back(k.at, cs(k.distance, k.tiltDeg, k.azimuthDeg, k.rollDeg, k.x, k.y));
        // The comparison is written in the negative so that equal times and NaN are refused as
        // well; equal times would leave a segment of zero length.
        for (size_t i = 1; i < script.size(); ++i)
            if (!(script[i].first > script[i - 1].first)) throw std::invalid_argument("camera path keys must be in order of time");
        // The spline needs a key beyond each end; holding the end keys keeps the ends still.
        script.insert(script.begin(), {script.front().first - 0.1, script.front().second});
        // The extra keys lie a tenth of the sequence outside the caller's own. A path that begins
        // after share 0 shows its first pose until then, because stateAt() clamps to the start of
        // the segment.
        script.push_back({script.back().first + 0.1, script.back().second});
        p.keys = scriptedKeys(dur, script);
        // Half the tremor of the calm scenarios, so that the picture stays near the path the
        // caller asked for.
        p.tremorAmp = cs(0.001, 0.12, 0.12, 0.1, 0.0004, 0.0004);
        p.noise = 2.0;
        // No drifting light in this scenario; the lamp options still apply, as render() handles
        // them separately.
        p.lighting = false;
        break;
    }
    case Scenario::PanIn:
        // Out beyond each side, in to the page, hold; the page crosses the picture's edge slowly
        // enough that it is partly in view for a dozen frames or more.
        p.keys = scriptedKeys(dur, {{-0.1, cs(0.55, 15, 90, 0, -0.5, 0)},
                                    {0.0, cs(0.55, 15, 90, 0, -0.5, 0)},
                                    {0.03, cs(0.55, 15, 90, 0, -0.5, 0)},
                                    {0.15, cs(0.55, 18, 90, 4, 0, 0)},
                                    {0.19, cs(0.55, 18, 90, 4, 0, 0)},
                                    {0.27, cs(0.6, 15, 90, 0, 0, -0.4)},
                                    {0.29, cs(0.6, 15, 90, 0, 0, -0.4)},
                                    {0.41, cs(0.55, 20, 80, -5, 0, 0)},
                                    {0.45, cs(0.55, 20, 80, -5, 0, 0)},
                                    {0.53, cs(0.5, 15, 90, 0, 0.48, 0)},
                                    {0.55, cs(0.5, 15, 90, 0, 0.48, 0)},
                                    {0.67, cs(0.5, 25, 100, 5, 0, 0)},
                                    {0.71, cs(0.5, 25, 100, 5, 0, 0)},
                                    {0.79, cs(0.55, 15, 90, 0, 0.05, 0.42)},
                                    {0.81, cs(0.55, 15, 90, 0, 0.05, 0.42)},
                                    {0.93, cs(0.55, 15, 90, 0, 0, 0)},
                                    {1.0, cs(0.55, 15, 90, 0, 0, 0)},
                                    {1.1, cs(0.55, 15, 90, 0, 0, 0)}});
        p.tremorAmp = cs(0.002, 0.25, 0.25, 0.2, 0.0008, 0.0008);
        p.noise = 2.0;
        p.exposure = 0.3;
        p.lighting = true;
        break;
    case Scenario::Whip:
        // Quick swings half a metre away and back (up to ~100 px per frame), each followed by a rest.
        p.keys = scriptedKeys(dur, {{-0.1, cs(0.55, 15, 90, 0, 0, 0)},
                                    {0.0, cs(0.55, 15, 90, 0, 0, 0)},
                                    {0.08, cs(0.55, 15, 90, 0, 0, 0)},
                                    {0.13, cs(0.55, 15, 90, 10, 0.5, 0.05)},
                                    {0.18, cs(0.55, 18, 90, 0, 0, 0)},
                                    {0.28, cs(0.55, 18, 90, 0, 0, 0)},
                                    {0.32, cs(0.5, 15, 90, -10, 0, -0.4)},
                                    {0.37, cs(0.55, 15, 90, 0, 0.02, 0)},
                                    {0.47, cs(0.55, 15, 90, 0, 0.02, 0)},
                                    {0.52, cs(0.6, 20, 90, 0, -0.55, 0.1)},
                                    {0.57, cs(0.55, 15, 90, 5, 0, 0)},
                                    {0.67, cs(0.55, 15, 90, 5, 0, 0)},
                                    {0.71, cs(0.55, 15, 90, 0, 0.3, 0.3)},
                                    {0.75, cs(0.55, 15, 90, 0, 0, 0)},
                                    {0.79, cs(0.55, 15, 90, 0, -0.3, -0.3)},
                                    {0.83, cs(0.55, 15, 90, 0, 0, 0)},
                                    {1.0, cs(0.55, 15, 90, 0, 0, 0)},
                                    {1.1, cs(0.55, 15, 90, 0, 0, 0)}});
        p.tremorAmp = cs(0.003, 0.5, 0.5, 0.4, 0.0015, 0.0015);
        p.noise = 2.5;
        p.exposure = 0.6;
        p.lighting = true;
        break;
    case Scenario::Tilt:
        // From above down to 70 degrees, seen from below, the left, the right and above.
        p.keys = scriptedKeys(dur, {{-0.1, cs(0.55, 10, 90, 0, 0, 0)},
                                    {0.0, cs(0.55, 10, 90, 0, 0, 0)},
                                    {0.15, cs(0.55, 70, 90, 0, 0, 0)},
                                    {0.2, cs(0.55, 70, 90, 0, 0, 0)},
                                    {0.3, cs(0.5, 20, 130, 5, 0, 0)},
                                    {0.45, cs(0.5, 70, 180, 0, 0, 0)},
                                    {0.5, cs(0.5, 70, 180, 0, 0, 0)},
                                    {0.6, cs(0.55, 20, 90, 0, 0, 0)},
                                    {0.72, cs(0.6, 70, 0, 5, 0, 0)},
                                    {0.77, cs(0.6, 70, 0, 5, 0, 0)},
                                    {0.87, cs(0.55, 40, 270, -5, 0, 0)},
                                    {0.95, cs(0.5, 68, 250, 0, 0, 0)},
                                    {1.0, cs(0.5, 68, 250, 0, 0, 0)},
                                    {1.1, cs(0.5, 68, 250, 0, 0, 0)}});
        p.tremorAmp = cs(0.002, 0.25, 0.25, 0.2, 0.0008, 0.0008);
        p.noise = 2.0;
        p.lighting = true;
        break;
    // Noise is added after the light is scaled, so it weighs more here: at brightness 0.3 a white
    // of 255 comes out near 70, and a deviation of 4 on that matches about 14 in full light.
    case Scenario::Dim:
        p.keys = randomKeys(rng, dur, 1.0, cs(0.56, 18, 90, 0, 0, 0), cs(0.1, 14, 22, 10, 0.04, 0.05));
        p.tremorAmp = cs(0.002, 0.3, 0.3, 0.25, 0.001, 0.001);
        p.noise = 4.0;
        p.exposure = 0.8;
        p.brightness = 0.3;
        p.lighting = true;
        break;
    // The camera wanders around a point 0.2 m beside the origin. Only page 0 is withheld; further
    // pages in the options are still drawn.
    case Scenario::Empty:
        p.keys = randomKeys(rng, dur, 1.2, cs(0.6, 20, 90, 0, 0.2, 0), cs(0.15, 15, 25, 15, 0.3, 0.2));
        p.tremorAmp = cs(0.002, 0.25, 0.25, 0.2, 0.0008, 0.0008);
        p.noise = 2.5;
        p.lighting = true;
        p.targetOnDesk = false;
        break;
    }
    // A negative option means "keep the scenario's value", so 0 is a real setting that switches
    // the noise off, and the exposure below works the same way.
    if (o.noiseSigma >= 0) p.noise = o.noiseSigma;
    if (o.exposure >= 0) p.exposure = o.exposure;
    return p;
}

// As Y points down in the texture, a positive angle turns clockwise to the eye: (1, 0) by 90
// degrees becomes (0, 1).
cv::Point2d rotate(cv::Point2d v, double deg) {
    const double a = deg * kDeg;
    return {v.x * std::cos(a) - v.y * std::sin(a), v.x * std::sin(a) + v.y * std::cos(a)};
}

// World: desk plane Z = 0, X right, Y toward the followed page's bottom edge, Z into the desk.
void cameraPose(const CameraState& s, cv::Matx33d& R, cv::Vec3d& t) {
    // Yields the usual OpenCV extrinsics, so a world point X lands at R * X + t in camera axes: x
    // right, y down, z forward.
    const cv::Vec3d target(s.tx, s.ty, 0);
    const double th = s.tilt * kDeg, ph = s.azimuth * kDeg;
    // Z runs into the desk, so a camera above it has a negative Z. With dist 0.5, tilt 30 and
    // azimuth 90 the offset is (0, 0.25, -0.433).
    const cv::Vec3d centre = target + s.dist * cv::Vec3d(std::sin(th) * std::cos(ph), std::sin(th) * std::sin(ph), -std::cos(th));
    const cv::Vec3d z = cv::normalize(target - centre);
    // Picture "down" points to the far side of the view when seen from azimuth 90.
    cv::Vec3d down(-std::cos(ph), -std::sin(ph), 0);
    if (th < 1e-6) down = cv::Vec3d(0, 1, 0);
    down = -down;
    // Removes the part along the view axis, leaving y square to z. At a tilt of 90 degrees nothing
    // would remain to normalise, so tilt must stay below that; the built-in keys go no further
    // than 70.
    cv::Vec3d y = cv::normalize(down - down.dot(z) * z);
    // The order of the factors gives a right-handed frame: y = (0, 1, 0) and z = (0, 0, 1) make x
    // = (1, 0, 0). Swapping them would mirror the picture.
    cv::Vec3d x = y.cross(z);
    const double r = s.roll * kDeg;
    const cv::Vec3d xr = std::cos(r) * x + std::sin(r) * y;
    const cv::Vec3d yr = -std::sin(r) * x + std::cos(r) * y;
    // The rows are the camera's axes in world coordinates, which makes R the turn from world to
    // camera and not the reverse.
    R = cv::Matx33d(xr[0], xr[1], xr[2], yr[0], yr[1], yr[2], z[0], z[1], z[2]);
    // Chosen so that the camera's own position maps to zero.
    t = -(R * centre);
}

double quadArea(const std::vector<cv::Point2f>& q) { return q.size() < 3 ? 0.0 : std::abs(cv::contourArea(q)); }

}  // namespace

// The inverse of scenarioName(): an exact, case-sensitive match, or nullopt for an unknown name. A
// new scenario has to be added to this list too, or its name is not recognised.
std::optional<Scenario> scenarioFromName(std::string_view name) {
    for (Scenario s : {Scenario::Smooth, Scenario::Blur, Scenario::Hard, Scenario::Enter, Scenario::Empty, Scenario::Scripted, Scenario::PanIn,
                       Scenario::Whip, Scenario::Tilt, Scenario::Dim})
        if (name == scenarioName(s)) return s;
    return std::nullopt;
}

// Leaves out Scripted, which cannot run from its name alone because it needs a camera path.
std::vector<Scenario> namedScenarios() {
    return {Scenario::Smooth, Scenario::Blur,  Scenario::Hard, Scenario::Enter, Scenario::Empty,
            Scenario::PanIn,  Scenario::Whip,  Scenario::Tilt, Scenario::Dim};
}

// `last` stands in for the separator before the final name: with ", " and " or " the text ends in
// "tilt or dim".
std::string namedScenarioList(std::string_view separator, std::string_view last) {
    const std::vector<Scenario> all = namedScenarios();
    std::string out;
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (i > 0) out += i + 1 == all.size() ? last : separator;
        out += scenarioName(all[i]);
    }
    return out;
}

const char* scenarioName(Scenario s) {
    switch (s) {
    case Scenario::Smooth: return "smooth";
    case Scenario::Blur: return "blur";
    case Scenario::Hard: return "hard";
    case Scenario::Enter: return "enter";
    case Scenario::Empty: return "empty";
    case Scenario::Scripted: return "scripted";
    case Scenario::PanIn: return "panin";
    case Scenario::Whip: return "whip";
    case Scenario::Tilt: return "tilt";
    case Scenario::Dim: return "dim";
    }
    // Reached only by a value outside the enumeration.
    return "?";
}

// What the constructor prepares once and truth() and render() then only read. buildDesk() relies
// on most of the other fields, so they have to be filled before it runs.
struct SequenceGenerator::Impl {
    ScenarioParams params;
    // One per pose component, in the order of CameraState::at().
    Wobble tremor[CameraState::kN];
    // In order: warm or cool tint, brightness, shading ramp across, shading ramp down.
    Wobble light[4];
    // Level 0 is the full texture and each further level is half the size of the one before.
    std::vector<cv::Mat> desk;  // pyramid of the desk texture
    cv::Point2d origin;         // texture px of the world origin
    // Texture px per metre at level 0; at 2000 the desk is 2600 by 1900 px.
    double ppm = 0;
    // Runs parallel to pages: the same index means the same page in both, and in
    // FrameTruth::pages.
    std::vector<cv::Mat> masters;
    std::vector<GeneratedPage> pages;
    // BGR colour of whatever the camera sees beyond the desk's edge.
    cv::Scalar floor{70, 75, 80};
    cv::Mat noise;  // unit normal samples
    CameraIntrinsics k;
    std::uint64_t seed = 0;

    // Finds the pair of keys around t, runs the spline through them and adds the tremor. It keeps
    // nothing between calls, so times may come in any order. It needs three keys or more.
    [[nodiscard]] CameraState stateAt(double t) const {
        const auto& keys = params.keys;
        // Starts at 1 so that keys[i - 1] exists. With keys at -1.6, 0, 1.6, 3.2 and 4.8, a time
        // of 2 stops at i = 2 and gives u = 0.25.
        size_t i = 1;
        while (i + 2 < keys.size() && keys[i + 1].time <= t) ++i;
        const double span = keys[i + 1].time - keys[i].time;
        // Outside the keys the pose is held at the nearer end of the segment instead of being
        // extrapolated; the tremor goes on regardless.
        const double u = std::clamp(span > 0 ? (t - keys[i].time) / span : 0.0, 0.0, 1.0);
        CameraState s;
        for (int c = 0; c < CameraState::kN; ++c) {
            // Where there is no key after the next one, the last key stands in for it. Angles are
            // blended as plain numbers without wrapping, so a move from azimuth 0 to 270 swings up
            // through 90 and 180 and not the short way round.
            s.at(c) = catmullRom(keys[i - 1].s.at(c), keys[i].s.at(c), keys[i + 1].s.at(c), keys[std::min(i + 2, keys.size() - 1)].s.at(c), u);
            s.at(c) += params.tremorAmp.at(c) * tremor[c](t);
        }
        return s;
    }

    // Texture px (level 0) -> picture px for a camera pose.
    [[nodiscard]] cv::Matx33d deskToPicture(const cv::Matx33d& R, const cv::Vec3d& t) const {
        // Desk points have Z = 0, so the third column of R drops out and a 3x3 homography is
        // enough.
        const cv::Matx33d P(R(0, 0), R(0, 1), t[0], R(1, 0), R(1, 1), t[1], R(2, 0), R(2, 1), t[2]);
        // Texture px to metres: first shift by the origin, then divide by ppm, so the texel
        // position `origin` becomes world (0, 0).
        const cv::Matx33d S(1 / ppm, 0, -origin.x / ppm, 0, 1 / ppm, -origin.y / ppm, 0, 0, 1);
        return k.matrix() * P * S;
    }

    // Draws the desk, its objects and the pages, then builds the pyramid.
    void buildDesk(cv::RNG& rng, DeskStyle style, bool turnWithPage);
    void addClutter(cv::Mat& tex, cv::RNG& rng) const;
    void addProps(cv::Mat& tex, cv::RNG& rng) const;
    void turnAboutPage(cv::Mat& tex, const GeneratedPage& page) const;
    void placePage(cv::Mat& tex, const cv::Mat& page, double widthM, cv::Point2d centre, double angleDeg) const;
    void drawHand(cv::Mat& frame, double u, const Window& w, cv::Mat* mask) const;
};

// Draws a page into the texture at its true width, turned about its centre, and blends its edges.
// The same centre, angle and width go into truth(), which is what makes the picture and the
// reported pose agree.
void SequenceGenerator::Impl::placePage(cv::Mat& tex, const cv::Mat& page, double widthM, cv::Point2d centre, double angleDeg) const {
    // Master px -> texture px, exact, so the truth needs no rounding.
    const double s = widthM * ppm / page.cols;
    // The same sense of rotation as the page-to-world matrix in truth(); changing the sign in one
    // place only would split the two.
    const double a = angleDeg * kDeg, ca = std::cos(a), sa = std::sin(a);
    // Moves the middle of the page to zero. Pixel centres lie on whole numbers, so a page 1240 px
    // wide has its middle at 619.5.
    const cv::Point2d off(0.5 - page.cols / 2.0, 0.5 - page.rows / 2.0);
    const cv::Point2d c(origin.x + centre.x * ppm, origin.y + centre.y * ppm);
    cv::Matx23d M(s * ca, -s * sa, 0, s * sa, s * ca, 0);
    // The translation that carries the page's middle exactly onto c.
    M(0, 2) = c.x + s * (ca * off.x - sa * off.y);
    M(1, 2) = c.y + s * (sa * off.x + ca * off.y);
    std::vector<cv::Point2f> corners;
    // Half a pixel beyond the first and last pixel centres, so the outline covers whole pixels and
    // not just their centres.
    for (const auto& p : {cv::Point2d(-0.5, -0.5), {page.cols - 0.5, -0.5}, {page.cols - 0.5, page.rows - 0.5}, {-0.5, page.rows - 0.5}})
        corners.emplace_back(float(M(0, 0) * p.x + M(0, 1) * p.y + M(0, 2)), float(M(1, 0) * p.x + M(1, 1) * p.y + M(1, 2)));
    // Two pixels of margin on each side for the soft edge, cut to the texture so that a page
    // hanging over the desk's edge is clipped. A page wholly off the desk draws nothing.
    const cv::Rect box = (cv::boundingRect(corners) + cv::Size(4, 4) - cv::Point(2, 2)) & cv::Rect(0, 0, tex.cols, tex.rows);
    if (box.empty()) return;
    cv::Mat src = page;
    if (s < 0.9) cv::GaussianBlur(page, src, cv::Size(), 0.45 / s);  // no aliasing when shrinking
    // The warp below writes into the box alone, so the matrix has to speak in the box's
    // coordinates.
    M(0, 2) -= box.x;
    M(1, 2) -= box.y;
    cv::Mat warped, alpha;
    cv::warpAffine(src, warped, M, box.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    cv::Mat ones(page.size(), CV_32F, cv::Scalar(1.0));
    // Warping a sheet of ones gives the page's coverage of each texel: 1 inside, 0 outside and a
    // fraction along a slanted edge.
    cv::warpAffine(ones, alpha, M, box.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
    cv::Mat roi = tex(box);
    for (int y = 0; y < box.height; ++y) {
        const float* al = alpha.ptr<float>(y);
        const cv::Vec3b* w = warped.ptr<cv::Vec3b>(y);
        cv::Vec3b* d = roi.ptr<cv::Vec3b>(y);
        for (int x = 0; x < box.width; ++x)
            for (int ch = 0; ch < 3; ++ch) d[x][ch] = cv::saturate_cast<uchar>(al[x] * w[x][ch] + (1 - al[x]) * d[x][ch]);
    }
}

// Layers go on from the bottom up: wood, loose objects, the optional turn, then the pages. The
// pages come last so that no clutter covers them, and so that the turn does not move them.
void SequenceGenerator::Impl::buildDesk(cv::RNG& rng, DeskStyle style, bool turnWithPage) {
    const double deskW = 1.3, deskH = 0.95;
    // Halving before rounding forces even sizes.
    const int W = 2 * cvRound(deskW * ppm / 2), H = 2 * cvRound(deskH * ppm / 2);
    // The exact middle between pixel centres: 1299.5 for a width of 2600. turnAboutPage() depends
    // on it for its exact half turn.
    origin = {W / 2.0 - 0.5, H / 2.0 - 0.5};
    // Wood-like base: a warm colour, broad shading and grain along x, made small and scaled up.
    const cv::Size smallSize(W / 4, H / 4);
    // Very coarse noise, one value per 16 px of the small image and so per 64 px of the texture;
    // enlarging it smoothly turns it into broad patches of light and dark.
    cv::Mat shade(smallSize.height / 16 + 2, smallSize.width / 16 + 2, CV_32FC3);
    rng.fill(shade, cv::RNG::NORMAL, 0, 12);
    cv::resize(shade, shade, smallSize, 0, 0, cv::INTER_CUBIC);
    // Full height but an eighth of the width: stretched along x, each row becomes its own streaks,
    // which read as wood grain.
    cv::Mat grain(smallSize.height, smallSize.width / 8 + 1, CV_32FC1);
    rng.fill(grain, cv::RNG::NORMAL, 0, 10);
    cv::resize(grain, grain, smallSize, 0, 0, cv::INTER_LINEAR);
    cv::Mat base(smallSize, CV_32FC3, cv::Scalar(rng.uniform(60, 100), rng.uniform(95, 130), rng.uniform(130, 170)));
    if (style == DeskStyle::Calm) {
        // Planks of one warm oak: long soft streaks and a few slow rings, quieter than the page.
        base.setTo(cv::Scalar(92, 138, 182));
        // One shade for all channels: light and dark wood, no coloured mottle.
        std::vector<cv::Mat> channels;
        cv::split(shade, channels);
        // A single noise channel feeds all three, weakest in blue, so the patches differ in
        // lightness and stay warm.
        cv::merge(std::vector<cv::Mat>{channels[0] * 0.3, channels[0] * 0.45, channels[0] * 0.5}, shade);
        grain *= 0.9;
        // Five boards over the height of the desk, with a floor of 8 px for very small textures.
        const int plank = std::max(8, smallSize.height / 5);
        for (int y = 0; y < smallSize.height; ++y) {
            cv::Vec3f* row = base.ptr<cv::Vec3f>(y);
            const int board = y / plank;
            const double tone = 6.0 * std::sin(board * 2.1);  // boards differ a little
            for (int x = 0; x < smallSize.width; ++x) {
                // The phase shifts with the board number, so the rings break off at each seam as
                // they would between real planks.
                const double ring = 7.0 * std::sin((x * 0.004 + board * 0.7) + 0.35 * std::sin(y * 0.05 + board));
                // The first row of each board is darkened as the joint; one row here is four in
                // the final texture.
                const double seam = (y % plank) < 1 ? -28.0 : 0.0;
                for (int c = 0; c < 3; ++c) row[x][c] += static_cast<float>((tone + ring + seam) * (c == 0 ? 0.6 : 1.0));
            }
        }
    }
    base += shade;
    cv::Mat grain3;
    cv::merge(std::vector<cv::Mat>{grain, grain, grain}, grain3);
    base += grain3;
    cv::Mat base8, tex;
    base.convertTo(base8, CV_8UC3);
    cv::resize(base8, tex, cv::Size(W, H), 0, 0, cv::INTER_LINEAR);

    if (style == DeskStyle::Cluttered)
        addClutter(tex, rng);
    else
        addProps(tex, rng);
    // Only the first page's angle counts, and an empty page list leaves the desk as it is.
    if (turnWithPage && !pages.empty()) turnAboutPage(tex, pages.front());
    // The pages the camera is meant to see.
    for (size_t i = 0; i < pages.size(); ++i) {
        // Skips the followed page when the scenario wants it absent, while the other pages are
        // still placed.
        if (i == 0 && !params.targetOnDesk) continue;
        cv::Mat look = pages[i].appearance;
        // A given appearance wins over colouring. The seed moves with the index, so two coloured
        // pages do not get the same random choices.
        if (look.empty()) look = pages[i].coloured ? PageColourer::colour(masters[i], seed + 17 * (i + 1)) : masters[i];
        placePage(tex, look, pages[i].widthMetres, pages[i].centre, pages[i].angleDeg);
    }
    desk.clear();
    desk.push_back(tex);
    // Halves until a level is at most 1200 px wide, with six levels as the limit: 2600 gives 1300
    // and 650. render() picks from these so that a distant view does not alias.
    while (desk.back().cols > 1200 && desk.size() < 6) {
        cv::Mat d;
        cv::pyrDown(desk.back(), d);
        desk.push_back(d);
    }
}

// The desk drawn so far, turned by the page's angle about the page's centre, the way
// placePage turns the page. Half a turn about the desk's centre is exact: the texture's
// centre is the world's origin.
void SequenceGenerator::Impl::turnAboutPage(cv::Mat& tex, const GeneratedPage& page) const {
    // Brings the angle into 0 to 360, negative ones included: -90 becomes 270. This lets the two
    // special cases below compare directly.
    const double turn = std::fmod(std::fmod(page.angleDeg, 360.0) + 360.0, 360.0);
    if (turn == 0) return;
    // A flip maps pixel x to W - 1 - x, which is a half turn about the origin set in buildDesk().
    // It copies pixels without interpolating, but it fits only a page lying on that origin.
    if (turn == 180 && page.centre == cv::Point2d(0, 0)) {
        cv::rotate(tex, tex, cv::ROTATE_180);
        return;
    }
    const double a = turn * kDeg, ca = std::cos(a), sa = std::sin(a);
    const cv::Point2d c(origin.x + page.centre.x * ppm, origin.y + page.centre.y * ppm);
    // Turns about c: the translation is what is left of c after the rotation, so c itself stays
    // where it is.
    const cv::Matx23d M(ca, -sa, c.x - (ca * c.x - sa * c.y), sa, ca, c.y - (sa * c.x + ca * c.y));
    cv::Mat turned;
    // Turning leaves the corners without source pixels; mirroring the desk fills them with more
    // desk instead of black.
    cv::warpAffine(tex, turned, M, tex.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT_101);
    tex = turned;
}

void SequenceGenerator::Impl::addClutter(cv::Mat& tex, cv::RNG& rng) const {
    const int W = tex.cols, H = tex.rows;
    const double u = ppm / 1000.0;  // texture px per millimetre
    // Papers and books with text, mugs, pens, scattered letters.
    for (int i = 0; i < 60; ++i) {
        const cv::Point2f c(float(rng.uniform(0, W)), float(rng.uniform(0, H)));
        const cv::Size2f sz(float(rng.uniform(60.0, 260.0) * u), float(rng.uniform(60.0, 300.0) * u));
        const cv::RotatedRect rr(c, sz, float(rng.uniform(0.0, 180.0)));
        cv::Point2f pts[4];
        rr.points(pts);
        std::vector<cv::Point> poly(pts, pts + 4);
        // The integer draw gives 0, 1 or 2, so about two thirds of the sheets are light paper with
        // text and the rest are plain coloured covers.
        const bool paper = rng.uniform(0, 3) > 0;
        const cv::Scalar col = paper ? cv::Scalar(rng.uniform(190, 250), rng.uniform(190, 250), rng.uniform(190, 250))
                                     : cv::Scalar(rng.uniform(20, 230), rng.uniform(20, 230), rng.uniform(20, 230));
        cv::fillConvexPoly(tex, poly, col, cv::LINE_AA);
        if (paper) {
            static const char* words[] = {"the", "page", "colour", "draw", "cat", "house", "blue", "sun", "tree", "12", "fish", "read"};
            // Lines begin a little inside one edge of the sheet and step along it by a random
            // share. The text itself stays level whatever the angle of the sheet.
            for (float yy = 0.12f; yy < 0.9f; yy += float(rng.uniform(0.05, 0.12))) {
                std::string line;
                // The upper bound is exclusive, so a line has two to five words.
                for (int w = 0, n = rng.uniform(2, 6); w < n; ++w) line += std::string(words[rng.uniform(0, 12)]) + " ";
                const cv::Point2f pt = pts[1] + (pts[2] - pts[1]) * 0.08f + (pts[0] - pts[1]) * yy;
                cv::putText(tex, line, pt, cv::FONT_HERSHEY_SIMPLEX, rng.uniform(0.4, 1.0) * u / 2.0,
                            cv::Scalar(rng.uniform(0, 90), rng.uniform(0, 90), rng.uniform(0, 90)), std::max(1, cvRound(u / 2)), cv::LINE_AA);
            }
        }
    }
    for (int i = 0; i < 12; ++i) {
        const cv::Point c(rng.uniform(0, W), rng.uniform(0, H));
        const int r = cvRound(rng.uniform(35.0, 55.0) * u);
        cv::circle(tex, c, r, cv::Scalar(rng.uniform(30, 240), rng.uniform(30, 240), rng.uniform(30, 240)), cv::FILLED, cv::LINE_AA);
        // A smaller disc in a darker range of colours, seen as the inside of the mug.
        cv::circle(tex, c, r * 8 / 10, cv::Scalar(rng.uniform(20, 120), rng.uniform(20, 120), rng.uniform(20, 120)), cv::FILLED, cv::LINE_AA);
    }
    for (int i = 0; i < 40; ++i) {
        const cv::Point a(rng.uniform(0, W), rng.uniform(0, H));
        const cv::Point2d d = rotate({rng.uniform(80.0, 160.0) * u, 0}, rng.uniform(0.0, 360.0));
        cv::line(tex, a, a + cv::Point(cvRound(d.x), cvRound(d.y)), cv::Scalar(rng.uniform(0, 255), rng.uniform(0, 255), rng.uniform(0, 255)),
                 std::max(2, cvRound(rng.uniform(5.0, 10.0) * u)), cv::LINE_AA);
    }
    // Other colouring pages of the same style lie about: they must not pass for the target.
    for (int i = 0; i < 2; ++i) {
        const cv::Mat other = PageColourer::colour(LineArtGenerator::generate(seed + 1000 + i, {620, 877}), seed + 2000 + i);
        // In metres from the desk's middle: one page to the right of the followed page's usual
        // place, the other to the upper left.
        const cv::Point2d where = i == 0 ? cv::Point2d(0.42, 0.05) : cv::Point2d(-0.45, -0.3);
        placePage(tex, other, 0.21, where, i == 0 ? 12.0 : -75.0);
    }
}

// Unlike the clutter, these objects have fixed places and colours and use no random numbers, so
// they look the same for any seed.
void SequenceGenerator::Impl::addProps(cv::Mat& tex, cv::RNG& rng) const {
    (void)rng;
    const double u = ppm / 1000.0;  // texture px per millimetre
    const cv::Point2d o = origin;
    // Millimetres from the desk's middle to texture px, which keeps the objects at true size for
    // any ppm.
    auto at = [&](double xMm, double yMm) { return cv::Point2d(o.x + xMm * u, o.y + yMm * u); };
    auto poly = [&](const std::vector<cv::Point2d>& pts, const cv::Scalar& colour) {
        std::vector<cv::Point> p;
        for (const auto& q : pts) p.emplace_back(cvRound(q.x), cvRound(q.y));
        cv::fillConvexPoly(tex, p, colour, cv::LINE_AA);
    };
    // A soft shadow, then the thing: a yellow pencil to the right of the page, lying aslant.
    {
        const cv::Point2d a = at(120, -70), b = at(150, 95);  // end and tip
        // d points along the pencil and n across it; the shapes below are built from these two, so
        // moving a or b moves the whole object.
        const cv::Point2d d = (b - a) * (1.0 / cv::norm(b - a)), n(-d.y, d.x);
        const double r = 4.0 * u, tip = 18.0 * u, len = cv::norm(b - a);
        // Where the painted body ends and the sharpened cone begins, 18 mm before the tip.
        const cv::Point2d wood = a + d * (len - tip);
        cv::Mat shadow(tex.size(), CV_8UC1, cv::Scalar(0));
        const cv::Point2d s(3.5 * u, 3.5 * u);
        std::vector<cv::Point> sh{cv::Point(a + n * r + s), cv::Point(wood + n * r + s), cv::Point(b + s), cv::Point(wood - n * r + s),
                                  cv::Point(a - n * r + s)};
        // A value of 90 out of 255 darkens the wood by about 35 percent where the shadow is full;
        // the blur then fades it towards the edges.
        cv::fillPoly(shadow, std::vector<std::vector<cv::Point>>{sh}, cv::Scalar(90), cv::LINE_AA);
        cv::GaussianBlur(shadow, shadow, cv::Size(), 3.0 * u);
        for (int y = 0; y < tex.rows; ++y) {
            const uchar* m = shadow.ptr<uchar>(y);
            cv::Vec3b* t = tex.ptr<cv::Vec3b>(y);
            for (int x = 0; x < tex.cols; ++x)
                if (m[x])
                    for (int c = 0; c < 3; ++c) t[x][c] = cv::saturate_cast<uchar>(t[x][c] * (1.0 - m[x] / 255.0));
        }
        // Painted from the bottom up: body, highlight, cone, lead and eraser each cover part of
        // what went before.
        poly({a + n * r, wood + n * r, wood - n * r, a - n * r}, cv::Scalar(40, 190, 245));            // yellow body
        poly({a + n * (r * 0.3), wood + n * (r * 0.3), wood - n * (r * 0.2), a - n * (r * 0.2)}, cv::Scalar(70, 210, 250));
        poly({wood + n * r, b, wood - n * r}, cv::Scalar(150, 195, 225));                             // sharpened wood
        poly({a + d * (len - tip * 0.3) + n * (r * 0.3), b, a + d * (len - tip * 0.3) - n * (r * 0.3)}, cv::Scalar(50, 50, 55));
        poly({a + n * r, a + d * (9 * u) + n * r, a + d * (9 * u) - n * r, a - n * r}, cv::Scalar(150, 110, 230));  // eraser
    }
    // A blue crayon below the page's far corner.
    {
        const cv::Point2d a = at(-150, 70), b = at(-95, 118);
        const cv::Point2d d = (b - a) * (1.0 / cv::norm(b - a)), n(-d.y, d.x);
        const double r = 5.0 * u, len = cv::norm(b - a);
        const cv::Point2d body = a + d * (len - 10 * u);
        // This shadow is a flat colour, not a blend, and has to come before the crayon, which
        // hides most of it.
        poly({a + n * r + cv::Point2d(3 * u, 3 * u), body + n * r + cv::Point2d(3 * u, 3 * u), b + cv::Point2d(3 * u, 3 * u),
              body - n * r + cv::Point2d(3 * u, 3 * u), a - n * r + cv::Point2d(3 * u, 3 * u)},
             cv::Scalar(60, 85, 110));
        poly({a + n * r, body + n * r, body - n * r, a - n * r}, cv::Scalar(200, 110, 40));
        poly({body + n * r, b, body - n * r}, cv::Scalar(220, 130, 55));
        poly({a + d * (12 * u) + n * r, a + d * (22 * u) + n * r, a + d * (22 * u) - n * r, a + d * (12 * u) - n * r},
             cv::Scalar(235, 235, 240));  // its paper band
    }
}

// Works in picture coordinates, so the hand does not move with the camera. render() calls it after
// the motion blur, which leaves the hand sharp, and before light and noise, which affect it like
// the rest.
void SequenceGenerator::Impl::drawHand(cv::Mat& frame, double u, const Window& w, cv::Mat* mask) const {
    // In from the lower right, over the page for the middle of the window, then out again.
    const double v = (u - w.from) / (w.to - w.from);
    // Half a sine wave: 0 at both ends of the window and 1 in its middle. For the window 0.03 to
    // 0.17, share 0.1 gives 1 and puts the palm at 62 percent of the width and height.
    const double reach = std::sin(std::clamp(v, 0.0, 1.0) * std::numbers::pi);
    const double W = frame.cols, H = frame.rows;
    // The resting place lies beyond the lower right corner.
    const cv::Point2d out(W * 1.15, H * 1.25), in(W * 0.62, H * 0.62);
    const cv::Point2d palm = out + (in - out) * reach;
    const double s = H * 0.16;
    cv::Mat m(frame.size(), CV_8UC1, cv::Scalar(0));
    // Points up and to the left, as Y runs downwards, with a sway of 10 degrees either way.
    const double ang = -135 + 10 * std::sin(u * 40);
    cv::ellipse(m, palm, cv::Size(cvRound(s * 1.05), cvRound(s * 0.85)), ang + 90, 0, 360, cv::Scalar(255), cv::FILLED, cv::LINE_AA);
    for (int f = 0; f < 4; ++f) {
        // Four fingers fanned 18 degrees apart, from -27 to +27 around the hand's direction.
        const double fa = (ang - 27 + f * 18) * kDeg;
        const cv::Point2d base = palm + cv::Point2d(std::cos(fa), std::sin(fa)) * s * 0.7;
        const cv::Point2d tip = base + cv::Point2d(std::cos(fa), std::sin(fa)) * s * (f == 1 || f == 2 ? 1.25 : 1.0);
        cv::line(m, base, tip, cv::Scalar(255), cvRound(s * 0.36), cv::LINE_AA);
    }
    const double ta = (ang + 70) * kDeg;
    cv::line(m, palm + cv::Point2d(std::cos(ta), std::sin(ta)) * s * 0.5, palm + cv::Point2d(std::cos(ta - 0.5), std::sin(ta - 0.5)) * s * 1.4,
             cv::Scalar(255), cvRound(s * 0.4), cv::LINE_AA);
    cv::Mat soft;
    // Softens the outline for blending only; the mask for the truth takes the shape before this
    // blur.
    cv::GaussianBlur(m, soft, cv::Size(), 1.2);
    for (int y = 0; y < frame.rows; ++y) {
        const uchar* a = soft.ptr<uchar>(y);
        cv::Vec3b* d = frame.ptr<cv::Vec3b>(y);
        for (int x = 0; x < frame.cols; ++x) {
            if (!a[x]) continue;
            const double shade = 0.8 + 0.3 * (x / W) * (1 - 0.3 * y / H);
            const cv::Vec3d skin(120 * shade, 150 * shade, 205 * shade);
            const double al = a[x] / 255.0;
            for (int c = 0; c < 3; ++c) d[x][c] = cv::saturate_cast<uchar>(al * skin[c] + (1 - al) * d[x][c]);
        }
    }
    // The maximum joins this hand to those already in the mask instead of overwriting them. A null
    // mask means the caller needs no occlusion.
    if (mask) cv::max(*mask, m, *mask);
}

// The order of the steps matters: parameters, wobbles, noise bank and desk all draw from one
// generator, so swapping two of them changes every later one for the same seed. Bad options and
// page images raise invalid_argument.
SequenceGenerator::SequenceGenerator(SequenceOptions options) : options_(std::move(options)), impl_(std::make_unique<Impl>()) {
    // The frame rate test is negated so that NaN fails it as well as zero and negative rates.
    if (options_.frames < 1 || options_.size.width < 16 || options_.size.height < 16 || !(options_.fps > 0))
        throw std::invalid_argument("generated sequence needs frames, a picture size and a frame rate");
    Impl& m = *impl_;
    m.seed = options_.seed;
    cv::RNG rng(options_.seed * 0x2545F4914F6CDD1DULL + 99);
    m.params = makeParams(options_, rng);
    // Between 1.2 and 4 swings a second, about the pace of an unsteady hand.
    for (auto& w : m.tremor) w = Wobble(rng, 1.2, 4.0);
    // Periods from about 7 to 33 s, so the light drifts slowly instead of flickering.
    for (auto& w : m.light) w = Wobble(rng, 0.03, 0.15);
    m.k = CameraIntrinsics::fromHorizontalFov(options_.hfovDeg, options_.size.width, options_.size.height);
    m.ppm = options_.pixelsPerMetre;
    m.pages = options_.pages;
    // Without pages in the options, a single default one is used, so page 0 exists from here on.
    if (m.pages.empty()) m.pages.push_back(GeneratedPage{});
    for (size_t i = 0; i < m.pages.size(); ++i) {
        cv::Mat master = m.pages[i].master;
        // Pages without line art get their own drawing, as the seed moves with the index.
        if (master.empty()) master = LineArtGenerator::generate(options_.seed + 31 * i);
        if (master.type() != CV_8UC3) throw std::invalid_argument("generated page master must be 8-bit BGR");
        const cv::Mat& look = m.pages[i].appearance;
        // The sizes must match: placePage() scales by the appearance while truth() measures by the
        // master, and a different shape would make the two disagree.
        if (!look.empty() && (look.size() != master.size() || look.type() != CV_8UC3))
            throw std::invalid_argument("generated page appearance must be 8-bit BGR of the master's size");
        m.masters.push_back(master);
    }
    // About a million samples, fewer than a 1280 by 720 frame needs (2,764,800), so render() goes
    // round the bank more than once.
    m.noise.create(1, 1 << 20, CV_32F);
    rng.fill(m.noise, cv::RNG::NORMAL, 0, 1);
    // Comes last, as it reads the seed, scale, pages, masters and parameters set above.
    m.buildDesk(rng, options_.desk, options_.deskTurnsWithPage);
}

// Defined where Impl is a complete type, which unique_ptr needs in order to delete it.
SequenceGenerator::~SequenceGenerator() = default;

CameraIntrinsics SequenceGenerator::intrinsics() const { return impl_->k; }
// An index past the last page throws out_of_range here and in pageWidthMetres().
const cv::Mat& SequenceGenerator::master(size_t i) const { return impl_->masters.at(i); }
double SequenceGenerator::pageWidthMetres(size_t i) const { return impl_->pages.at(i).widthMetres; }

// Works from geometry alone and renders nothing. Hands are unknown at this stage, so the occluded
// share is left for render() to fill in. The index is not checked against the number of frames.
FrameTruth SequenceGenerator::truth(int index) const {
    const Impl& m = *impl_;
    FrameTruth ft;
    ft.timestamp = index / options_.fps;
    cv::Matx33d R;
    cv::Vec3d t;
    cameraPose(m.stateAt(ft.timestamp), R, t);
    // The picture spans whole pixels, from half a pixel before the first centre to half a pixel
    // after the last.
    const cv::Rect2d picture(-0.5, -0.5, options_.size.width, options_.size.height);
    for (size_t i = 0; i < m.pages.size(); ++i) {
        const GeneratedPage& pg = m.pages[i];
        const PageGeometry geo(m.masters[i].cols, m.masters[i].rows, pg.widthMetres);
        const double a = pg.angleDeg * kDeg;
        // The page's turn on the desk, about Z only because it lies flat.
        const cv::Matx33d Rwq(std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1);
        const cv::Vec3d twq(pg.centre.x, pg.centre.y, 0);
        // Chains page to desk and desk to camera, giving the page's pose as the camera sees it.
        const cv::Matx33d Rc = R * Rwq;
        const cv::Vec3d tc = R * twq + t;
        PageTruth pt;
        pt.pose = PageGeometry::poseFromOpenCv(Rc, tc);
        const double hx = geo.widthMetres() / 2, hy = geo.heightMetres() / 2;
        // Starts at the top left and goes round by the top right, bottom right and bottom left;
        // PageTruth::corners keeps this order.
        const cv::Vec3d q[4] = {{-hx, -hy, 0}, {hx, -hy, 0}, {hx, hy, 0}, {-hx, hy, 0}};
        bool front = true;
        std::vector<cv::Point2f> quad;
        for (int c = 0; c < 4; ++c) {
            const cv::Vec3d p = Rc * q[c] + tc;
            // Each corner must be more than a millimetre in front of the camera. Behind it the
            // division below still gives numbers, but they do not outline anything visible.
            front = front && p[2] > 1e-3;
            const cv::Vec3d h = m.k.matrix() * p;
            pt.corners[c] = {h[0] / h[2], h[1] / h[2]};
            quad.emplace_back(float(pt.corners[c].x), float(pt.corners[c].y));
        }
        const bool present = !(i == 0 && !m.params.targetOnDesk);
        if (front && present) {
            const std::vector<cv::Point2f> rect = {{float(picture.x), float(picture.y)}, {float(picture.br().x), float(picture.y)},
                                                   {float(picture.br().x), float(picture.br().y)}, {float(picture.x), float(picture.br().y)}};
            std::vector<cv::Point2f> inside;
            const double full = quadArea(quad);
            // Returns the area of the overlap; the last argument also covers a page that lies
            // wholly inside the picture, or the reverse.
            const double vis = cv::intersectConvexConvex(quad, rect, inside, true);
            // Two different measures: how much of the page is in the picture, and how much of the
            // picture is page. A page of 400,000 px half inside a 1280 by 720 picture gives 0.5
            // and about 0.22.
            pt.visibleShare = full > 0 ? std::clamp(vis / full, 0.0, 1.0) : 0.0;
            pt.coverage = std::max(0.0, vis) / picture.area();
        }
        // Added for absent and hidden pages too, so that positions in this list match the page
        // indices.
        ft.pages.push_back(pt);
    }
    return ft;
}

// Starts from truth() and completes it with the two things that only the picture decides: the blur
// streak and the share hidden by hands. The returned value is therefore fuller than that of
// truth() for the same index.
FrameTruth SequenceGenerator::render(int index, cv::Mat& bgr) const {
    const Impl& m = *impl_;
    FrameTruth ft = truth(index);
    const double t = ft.timestamp;
    cv::Matx33d R;
    cv::Vec3d tv;
    cameraPose(m.stateAt(t), R, tv);
    const cv::Matx33d H0 = m.deskToPicture(R, tv);

    // Desk level: about one texel per picture pixel where the camera looks.
    const CameraState s = m.stateAt(t);
    const cv::Point2d look(m.origin.x + s.tx * m.ppm, m.origin.y + s.ty * m.ppm);
    auto apply = [](const cv::Matx33d& H, cv::Point2d p) {
        const cv::Vec3d h = H * cv::Vec3d(p.x, p.y, 1);
        return cv::Point2d(h[0] / h[2], h[1] / h[2]);
    };
    // Moves one texel right and one down from the looked-at point, to measure how the homography
    // stretches the texture there.
    const cv::Point2d p0 = apply(H0, look), px = apply(H0, look + cv::Point2d(1, 0)), py = apply(H0, look + cv::Point2d(0, 1));
    // The cross product is the picture area covered by one texel, and its root is the mean length
    // of a side.
    const double scale = std::sqrt(std::abs((px - p0).cross(py - p0)));  // picture px per texel
    // Climbs as long as a texel of the next level would still cover less than 1.05 picture px. At
    // a scale of 0.4, level 1 gives 0.8 and is taken, while level 2 would give 1.6 and look soft.
    int level = 0;
    while (level + 1 < int(m.desk.size()) && scale * (1 << (level + 1)) < 1.05) ++level;
    const double f = 1 << level;
    const cv::Matx33d toLevel0(f, 0, 0.5 * f - 0.5, 0, f, 0.5 * f - 0.5, 0, 0, 1);
    cv::warpPerspective(m.desk[level], bgr, H0 * toLevel0, options_.size, cv::INTER_LINEAR, cv::BORDER_CONSTANT, m.floor);

    // Motion blur along the picture motion of the looked-at point during the exposure.
    if (m.params.exposure > 0) {
        // The shutter is centred on the frame's time, so the blur spreads evenly to both sides of
        // the true pose. An exposure of 0.7 at 30 fps is 11.7 ms each way.
        const double half = m.params.exposure / (2 * options_.fps);
        cv::Matx33d Ra, Rb;
        cv::Vec3d ta, tb;
        cameraPose(m.stateAt(t - half), Ra, ta);
        cameraPose(m.stateAt(t + half), Rb, tb);
        const cv::Point2d centre(options_.size.width / 2.0, options_.size.height / 2.0);
        // The desk point in the middle of the undisturbed picture; its movement stands for that of
        // the whole frame, which gets a single blur kernel.
        const cv::Point2d deskPt = apply(H0.inv(), centre);
        const cv::Point2d v = apply(m.deskToPicture(Rb, tb), deskPt) - apply(m.deskToPicture(Ra, ta), deskPt);
        const double len = cv::norm(v);
        // Shorter movements would hardly show, so neither the blur nor the streak is applied.
        if (len > 0.7) {
            ft.streak = v;
            // Odd, so that the kernel has a middle, with a spare pixel for the write at x + 1. A
            // streak of 10 px gives 13: it runs from 1 to 11 around 6, and its last write is at
            // 12.
            const int ks = 2 * int(std::ceil(len / 2)) + 3;
            cv::Mat kernel(ks, ks, CV_32F, cv::Scalar(0));
            const cv::Point2d c(ks / 2.0 - 0.5, ks / 2.0 - 0.5);
            // Four samples per pixel of streak, and eight at least, so the line has no gaps.
            const int steps = std::max(8, int(len * 4));
            for (int i = 0; i <= steps; ++i) {
                const cv::Point2d p = c + v * (double(i) / steps - 0.5);
                const int x = int(std::floor(p.x)), y = int(std::floor(p.y));
                const float fx = float(p.x - x), fy = float(p.y - y);
                // Shares each sample among the four nearest cells by distance, which lets a streak
                // have any length and direction.
                kernel.at<float>(y, x) += (1 - fx) * (1 - fy);
                kernel.at<float>(y, x + 1) += fx * (1 - fy);
                kernel.at<float>(y + 1, x) += (1 - fx) * fy;
                kernel.at<float>(y + 1, x + 1) += fx * fy;
            }
            // Weights that add up to 1 keep the picture's brightness.
            kernel /= cv::sum(kernel)[0];
            cv::filter2D(bgr, bgr, -1, kernel, cv::Point(-1, -1), 0, cv::BORDER_REFLECT);
        }
    }

    // A hand over the page.
    const double u = index / std::max(1.0, options_.frames - 1.0);
    cv::Mat handMask(options_.size, CV_8UC1, cv::Scalar(0));
    for (const auto& w : m.params.hands)
        if (u > w.from && u < w.to) m.drawHand(bgr, u, w, &handMask);
    if (cv::countNonZero(handMask) > 0) {
        for (size_t i = 0; i < ft.pages.size(); ++i) {
            PageTruth& pt = ft.pages[i];
            // Pages out of view are passed over, and their corners may not even form a usable
            // outline.
            if (pt.visibleShare <= 0) continue;
            cv::Mat pageMask(options_.size, CV_8UC1, cv::Scalar(0));
            std::vector<cv::Point> q;
            for (const auto& c : pt.corners) q.emplace_back(cvRound(c.x), cvRound(c.y));
            cv::fillConvexPoly(pageMask, q, cv::Scalar(255));
            // Counts only the part inside the picture, so the occluded share refers to the visible
            // part of the page and not to the whole.
            const double area = cv::countNonZero(pageMask);
            cv::bitwise_and(pageMask, handMask, pageMask);
            pt.occludedShare = area > 0 ? cv::countNonZero(pageMask) / area : 0.0;
        }
    }

    // Light: warm/cool tint, brightness, a shading ramp across the picture; then sensor noise
    // drawn from a per-sequence bank at a per-frame offset.
    cv::Vec3f gain(1, 1, 1);
    double gx = 0, gy = 0;
    if (m.params.lighting) {
        // The Hard scenario adds one full swing from warm to cool over the sequence, on top of the
        // slow drift.
        const double warm = m.light[0](t) + (options_.scenario == Scenario::Hard ? 1.5 * std::sin(u * 2 * std::numbers::pi) : 0.0);
        const double bright = m.params.brightness * (0.92 + 0.1 * m.light[1](t));
        // In BGR order. A warmth of 1 lowers blue by 10 percent and raises red by 8; a negative
        // one does the reverse and looks cool.
        gain = cv::Vec3f(float(bright * (1 - 0.1 * warm)), float(bright), float(bright * (1 + 0.08 * warm)));
        // At most about 0.12 from one side to the other, so each edge differs from the middle by
        // about 6 percent.
        gx = 0.12 * m.light[2](t);
        gy = 0.12 * m.light[3](t);
    }
    // Multiplies whatever the scenario set and works without scenario lighting too. Warmth 0 with
    // brightness 1 is neutral.
    if (options_.lampWarmth != 0 || options_.lampBrightness != 1) {
        const double warm = options_.lampWarmth;
        gain[0] *= float(options_.lampBrightness * (1 - 0.22 * warm));  // blue
        gain[1] *= float(options_.lampBrightness * (1 - 0.06 * warm));
        gain[2] *= float(options_.lampBrightness * (1 + 0.08 * warm));  // red
    }
    const cv::Mat& bank = m.noise;
    // Seeded from the sequence and the frame index, so a frame gets the same noise whether it is
    // rendered first, last or twice.
    cv::RNG rng(options_.seed * 7919 + std::uint64_t(index) * 104729 + 1);
    const int offset = rng.uniform(0, int(bank.total()));
    const auto total = static_cast<std::int64_t>(bank.total());
    const float* nz = bank.ptr<float>();
    const float noise = float(m.params.noise);
    std::vector<double> across(static_cast<std::size_t>(bgr.cols));
    // The horizontal part of the ramp is the same for each row, so it is worked out once.
    for (int x = 0; x < bgr.cols; ++x) across[x] = 1 + (x / double(bgr.cols) - 0.5) * gx;
    // Rows in parallel: each row's place in the noise bank follows from its index alone, so
    // the frame is the same whichever thread does which row.
    cv::parallel_for_(cv::Range(0, bgr.rows), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            cv::Vec3b* p = bgr.ptr<cv::Vec3b>(y);
            const double ry = (y / double(bgr.rows) - 0.5) * gy;
            // Where a single pass through the frame would be at this row. With 1280 columns and
            // offset 0, row 274 begins at 1,052,160, which wraps to 3,584. The 64-bit type keeps
            // the product from overflowing on large pictures.
            auto ni = static_cast<std::int64_t>((offset + std::int64_t(y) * bgr.cols * 3) % total);
            for (int x = 0; x < bgr.cols; ++x) {
                const float ramp = float(across[x] + ry);
                for (int c = 0; c < 3; ++c) {
                    // Noise is added after gain and ramp, so it is equally strong in bright and
                    // dark parts, as noise from the sensor itself would be. The cast rounds and
                    // clamps to 0 to 255.
                    p[x][c] = cv::saturate_cast<uchar>(p[x][c] * gain[c] * ramp + noise * nz[ni]);
                    if (++ni == total) ni = 0;
                }
            }
        }
    });
    return ft;
}

}  // namespace pagepop::platform

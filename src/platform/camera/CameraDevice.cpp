#include "platform/camera/CameraDevice.hpp"

#include "engine/core/Engine.hpp"
#include "engine/core/Log.hpp"
#include "engine/core/Settings.hpp"
#include "engine/core/Time.hpp"
#include "engine/render/Camera.hpp"
#include "engine/render/Screen.hpp"
#include "engine/render/Texture.hpp"
#include "platform/camera/CameraSettings.hpp"
#include "platform/camera/DigitalZoom.hpp"
#include "platform/camera/FrameSourceSpec.hpp"
#include "platform/camera/PictureTexture.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace pagepop::platform {

using namespace pagepop::engine;

namespace {

constexpr int kDefaultMaxZoom = 4;
constexpr double kDefaultFlipSeconds = 0.4;

double flipSecondsFromSettings() {
    const double s = Settings::global().numberOr("camera.flipTransitionSeconds", kDefaultFlipSeconds);
    return std::isfinite(s) && s > 0 ? std::min(s, 10.0) : 0.0;
}

// Slow at both ends.
float ease(float t) { return t * t * (3.0f - 2.0f * t); }

bool validType(int type) { return type == 0 || type == 1; }

// The device belongs to the main thread like the scene it feeds.
bool onMainThread(const char* call) {
    const Engine* engine = Engine::currentOrNull();
    return !engine || engine->checkMainThread(call);
}

int typeFromSettings() {
    const double t = Settings::global().numberOr("camera.type", 0);
    return t == 1 ? 1 : 0;
}

}  // namespace

struct CameraDevice::Impl {
    int type = typeFromSettings();
    bool running = false;
    bool everStarted = false;
    std::array<bool, 2> flips{};
    int zoom = 1;

    std::array<std::unique_ptr<FrameSource>, 2> given;  // by setSourceForType
    std::unique_ptr<FrameSource> opened;                // from the settings
    FrameSource* source = nullptr;
    CameraSettings settings;  // of the running type, read at start
    bool endReported = false;

    Frame frame;
    bool hasPicture = false;
    CameraIntrinsics k;
    cv::Size kSize;  // the picture size `k` was resolved for
    cv::Mat zoomed;
    CameraIntrinsics zoomedK;
    std::shared_ptr<Texture> texture;
    std::uint64_t pictures = 0;
    std::uint64_t starts = 0;

    // The shown mirrors and the eased change toward them: `from` is what the view showed
    // when the change began, `progress` runs 0 .. 1 (1: settled).
    std::array<bool, 2> shown{};
    std::array<bool, 2> from{};
    float progress = 1.0f;
    bool presented = false;  // a picture of this stream has been on the screen

    void settle() {
        shown = {mirrored(kHorizontal), mirrored(kVertical)};
        from = shown;
        progress = 1.0f;
    }

    // Follows the flips: a change while pictures are on the screen starts an eased turn; one
    // before the first picture, or with no transition time, applies at once. Turning back to
    // where a running turn began runs it backwards from where it is.
    void followFlips(float dt) {
        const std::array<bool, 2> target{mirrored(kHorizontal), mirrored(kVertical)};
        const double seconds = flipSecondsFromSettings();
        if (target != shown) {
            if (!presented || seconds <= 0) {
                settle();
                return;
            }
            if (progress < 1.0f && target == from) {
                from = shown;
                progress = 1.0f - progress;
            } else {
                from = shown;
                progress = 0.0f;
            }
            shown = target;
        }
        if (progress < 1.0f) progress = seconds > 0 ? std::min(1.0f, progress + static_cast<float>(dt / seconds)) : 1.0f;
    }

    // The view turn that takes the settled mirrors back to what the screen shows now: a half
    // turn when both mirrors change, a fold about the other axis when one does. The half turn
    // is scaled up as far as it takes for the picture to cover the screen at every angle, so
    // no corner of the screen is left without a picture.
    [[nodiscard]] Projection::ViewTurn turnNow() const {
        if (progress >= 1.0f) return {};
        const bool h = from[0] != shown[0], v = from[1] != shown[1];
        const float e = ease(progress);
        constexpr float kPi = 3.14159265358979f;
        if (h && v) {
            const float angle = -kPi * (1.0f - e);
            const float aspect = zoomed.rows > 0 ? static_cast<float>(zoomed.cols) / static_cast<float>(zoomed.rows) : 1.0f;
            const float c = std::abs(std::cos(angle)), sn = std::abs(std::sin(angle));
            const float cover = std::max(c + sn / aspect, c + sn * aspect);
            return Projection::ViewTurn::rotation(angle) * Projection::ViewTurn::scaling(cover, cover);
        }
        const float fold = -std::cos(kPi * e);
        if (h) return Projection::ViewTurn::scaling(fold, 1.0f);
        if (v) return Projection::ViewTurn::scaling(1.0f, fold);
        return {};
    }

    void clearPicture() {
        hasPicture = false;
        frame = Frame{};
        zoomed.release();
        texture.reset();
        kSize = {};
    }

    void close() {
        running = false;
        source = nullptr;
        opened.reset();
        clearPicture();
    }

    [[nodiscard]] bool mirrored(int direction) const {
        const bool own = direction == kHorizontal ? settings.mirrorHorizontal : settings.mirrorVertical;
        return flips[size_t(direction)] != own;
    }
};

CameraDevice& CameraDevice::instance() {
    static CameraDevice device;
    return device;
}

CameraDevice::CameraDevice() : impl_(std::make_unique<Impl>()) {}
CameraDevice::~CameraDevice() = default;

int CameraDevice::cameraType() const { return impl_->type; }

void CameraDevice::setCameraType(int type) {
    if (!onMainThread("CameraDevice::setCameraType")) return;
    if (!validType(type)) {
        Log::error("camera type " + std::to_string(type) + " does not exist (0 rear, 1 front-facing)");
        return;
    }
    impl_->type = type;
}

bool CameraDevice::start() {
    if (!onMainThread("CameraDevice::start")) return false;
    Impl& d = *impl_;
    if (d.running) stop();
    std::string warning;
    d.settings = CameraSettings::forType(d.type, Settings::global(), &warning);
    if (!warning.empty()) Log::warning("camera: " + warning);
    if (d.given[size_t(d.type)]) {
        d.source = d.given[size_t(d.type)].get();
    } else {
        std::string error;
        d.opened = openFrameSource(d.settings.source, &error);
        if (!d.opened) {
            Log::error(std::string("camera: the ") + CameraSettings::typeName(d.type) + " camera did not start: " + error);
            return false;
        }
        d.source = d.opened.get();
    }
    d.running = true;
    d.everStarted = true;
    d.endReported = false;
    d.presented = false;
    ++d.starts;
    Log::info(std::string("camera: ") + CameraSettings::typeName(d.type) + " camera started (" + d.source->describe() + ")");
    return true;
}

void CameraDevice::stop() {
    if (onMainThread("CameraDevice::stop")) impl_->close();
}

bool CameraDevice::running() const { return impl_->running; }

void CameraDevice::flip(int direction, bool on) {
    if (!onMainThread("CameraDevice::flip")) return;
    if (direction != kHorizontal && direction != kVertical) {
        Log::error("camera flip direction " + std::to_string(direction) + " does not exist (0 horizontal, 1 vertical)");
        return;
    }
    impl_->flips[size_t(direction)] = on;
}

bool CameraDevice::flipped(int direction) const {
    return (direction == kHorizontal || direction == kVertical) && impl_->flips[size_t(direction)];
}

bool CameraDevice::shownMirrored(int direction) const {
    return (direction == kHorizontal || direction == kVertical) && impl_->mirrored(direction);
}

bool CameraDevice::turning() const { return impl_->progress < 1.0f; }

int CameraDevice::maxZoom() const {
    const double m = Settings::global().numberOr("camera.maxZoom", kDefaultMaxZoom);
    return std::isfinite(m) && m >= 1 ? int(std::min(m, 64.0)) : 1;
}

void CameraDevice::setZoom(int zoom) {
    if (onMainThread("CameraDevice::setZoom")) impl_->zoom = std::clamp(zoom, 1, maxZoom());
}

int CameraDevice::zoom() const { return std::clamp(impl_->zoom, 1, maxZoom()); }

void CameraDevice::setSourceForType(int type, std::unique_ptr<FrameSource> source) {
    if (!onMainThread("CameraDevice::setSourceForType")) return;
    if (!validType(type)) {
        Log::error("camera type " + std::to_string(type) + " does not exist (0 rear, 1 front-facing)");
        return;
    }
    Impl& d = *impl_;
    // The running source must not vanish under the device.
    if (d.running && d.source == d.given[size_t(type)].get()) stop();
    d.given[size_t(type)] = std::move(source);
}

bool CameraDevice::sourceConfigured() const {
    return impl_->given[size_t(impl_->type)] != nullptr || CameraSettings::forType(impl_->type, Settings::global()).sourceConfigured;
}

void CameraDevice::reset() {
    if (!onMainThread("CameraDevice::reset")) return;
    Impl& d = *impl_;
    d.close();
    d.given = {};
    d.flips = {};
    d.zoom = 1;
    d.type = typeFromSettings();
    d.everStarted = false;
    d.settings = CameraSettings{};
    d.k = {};
    d.zoomedK = {};
    d.presented = false;
    d.settle();
}

bool CameraDevice::update(Camera* camera) {
    if (!onMainThread("CameraDevice::update")) return false;
    Impl& d = *impl_;
    bool fresh = false;
    if (d.running && d.source) {
        Frame next;
        if (d.source->read(next) && !next.bgr.empty()) {
            d.frame = std::move(next);
            d.hasPicture = true;
            ++d.pictures;
            fresh = true;
            if (d.frame.bgr.size() != d.kSize) {
                std::string warning;
                d.k = d.settings.resolveIntrinsics(*d.source, d.frame.bgr.size(), &warning);
                d.kSize = d.frame.bgr.size();
                if (!warning.empty()) Log::warning("camera: " + warning);
            }
        } else if (!d.endReported) {
            d.endReported = true;
            Log::info("camera: no more pictures from " + d.source->describe() + "; the last one stays");
        }
    }
    d.followFlips(Time::unscaledDeltaTime());
    if (fresh) {
        const int z = zoom();
        DigitalZoom::apply(d.frame.bgr, z, d.zoomed);
        d.zoomedK = DigitalZoom::intrinsics(d.k, z);
        copyPictureToTexture(d.zoomed, d.texture);
    }
    if (camera) present(*camera);
    if (d.hasPicture && camera) d.presented = true;
    return fresh;
}

void CameraDevice::present(Camera& camera) const {
    const Impl& d = *impl_;
    if (!d.everStarted) return;
    camera.setMirror(d.shown[0], d.shown[1]);
    camera.setViewTurn(d.turnNow());
    if (!d.hasPicture) {
        camera.setBackground(nullptr);
        return;
    }
    camera.setBackground(d.texture);
    const CameraIntrinsics& k = d.zoomedK;
    // The engine counts picture positions from the top-left corner, not the first pixel's centre.
    camera.setIntrinsics({float(k.fx), float(k.fy), float(k.cx + 0.5), float(k.cy + 0.5), k.width, k.height});
    // The screen takes the picture's size; the renderer's frame follows the screen.
    const int w = d.zoomed.cols, h = d.zoomed.rows;
    if (Screen::width() != w || Screen::height() != h) Screen::setSize(w, h);
}

bool CameraDevice::hasPicture() const { return impl_->hasPicture; }
const Frame& CameraDevice::frame() const { return impl_->frame; }
const CameraIntrinsics& CameraDevice::intrinsics() const { return impl_->k; }
const cv::Mat& CameraDevice::zoomedPicture() const { return impl_->zoomed; }
const CameraIntrinsics& CameraDevice::zoomedIntrinsics() const { return impl_->zoomedK; }
const std::shared_ptr<Texture>& CameraDevice::background() const { return impl_->texture; }
std::uint64_t CameraDevice::pictureCount() const { return impl_->pictures; }
std::uint64_t CameraDevice::startCount() const { return impl_->starts; }
FrameSource* CameraDevice::source() const { return impl_->source; }

}  // namespace pagepop::platform

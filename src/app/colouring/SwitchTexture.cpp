/*
 * Steps a page capture through a set of flags, one update at a time. Set-up makes the corner
 * points and the marker plane; while isCapture is off, onUpdate projects the corners and starts
 * the capture routine once they are in view. The routine waits for the end of the frame, turns the
 * screen or the camera picture into guiTexture, puts it on the model and sets isReady. From then
 * on onUpdate counts the confirmation, shows the result once and, if configured, refreshes
 * guiTexture in place. initialState clears the flags, which starts the scan again.
 */
#include "app/colouring/SwitchTexture.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string>

#include "app/colouring/DontColorThis.hpp"
#include "app/colouring/ImageTrackableBehaviour.hpp"
#include "app/colouring/PageCapture.hpp"
#include "engine/core/Engine.hpp"
#include "engine/core/Log.hpp"
#include "engine/core/SceneObject.hpp"
#include "engine/core/Time.hpp"
#include "engine/render/Camera.hpp"
#include "engine/render/MeshFilter.hpp"
#include "engine/render/Screen.hpp"
#include "platform/camera/CameraDevice.hpp"

namespace pagepop::app {

using namespace pagepop::engine;

SwitchTexture::SwitchTexture() {
    registerRoutine("takeCameraTexture", [this] { return takeCameraTexture(); });
    registerOperation("resetClick", [this] { resetClick(); });
    registerOperation("resetColoring", [this] { resetColoring(); });
}

void SwitchTexture::resetClick() { initialState(); }
void SwitchTexture::resetColoring() { initialState(); }

Vec3 SwitchTexture::point(const SceneObject& go) const {
    const Camera* camera = Camera::main(engine());
    if (!camera) throw std::logic_error(describe() + ": there is no main camera to project '" + go.name() + "' with");
    return camera->worldToScreenPoint(go.transform().position());
}

cv::Mat SwitchTexture::vec2toMatV(Vec2 vec2) { return PageCapture::vec2toMatV(vec2); }

// Turns an empty or dead corner handle into an error that names the field, so no caller projects a
// missing object.
Vec3 SwitchTexture::cornerPoint(const ObjectHandle& corner, const char* field) const {
    const SceneObject* o = corner.get();
    if (!o) throw std::logic_error(describe() + ": corner " + field + " is gone");
    return point(*o);
}

bool SwitchTexture::colourable(const MeshRenderer& renderer) { return renderer.getComponent<DontColorThis>() == nullptr; }

void SwitchTexture::setMarkerActive(bool on) {
    if (SceneObject* plane = markerPlane.get()) plane->setActive(on);
}

void SwitchTexture::setMarkerTexture(const std::shared_ptr<Texture>& texture) {
    if (SceneObject* plane = markerPlane.get())
        if (auto* renderer = plane->getComponent<MeshRenderer>()) renderer->material().setMainTexture(texture);
}

void SwitchTexture::setHiddenUiAlpha(float alpha) {
    for (const auto& group : hideUI)
        if (UiGroup* g = group.get()) g->setAlpha(alpha);
}

// ---- set-up ----

void SwitchTexture::onStart() {
    // Comes first because it throws when imageTarget is unset, and imageTarget is dereferenced
    // without a test further down.
    createCornerPointer();
    SceneObject* model = coloredObject.get();
    if (!model) throw std::logic_error(describe() + ": coloredObject is not set");
    coloredObjects.clear();
    for (MeshRenderer* r : model->getComponentsInChildren<MeshRenderer>(false)) coloredObjects.emplace_back(r);
    auto* behaviour = imageTarget->getComponent<ImageTrackableBehaviour>();
    if (!behaviour)
        throw std::logic_error(describe() + ": imageTarget '" + imageTarget->name() + "' has no ImageTrackableBehaviour");
    trackable = behaviour;
    initialState();
    PageCapture::prepare(Screen::width(), Screen::height());
    // Set last: onPause sends the flips again only once set-up has got this far.
    isInit = true;
}

void SwitchTexture::createCornerPointer() {
    SceneObject* target = imageTarget.get();
    if (!target) throw std::logic_error(describe() + ": imageTarget is not set");
    const auto* filter = target->getComponent<MeshFilter>();
    if (!filter || !filter->mesh())
        throw std::logic_error(describe() + ": imageTarget '" + target->name() + "' has no mesh of the page");
    const Vec3 size = filter->mesh()->bounds.size;
    // Half the mesh's size, so the corners lie around the centre: a page 2 wide and 3 deep gives x
    // of -1 and 1 and z of -1.5 and 1.5.
    const float hx = size.x / 2.0f, hz = size.z / 2.0f;

    struct Corner {
        ObjectHandle* field;
        const char* name;
        Vec3 local;
    };
    const Corner corners[] = {{&topLeft, "TopLeft", {-hx, 0, hz}},
                              {&topRight, "TopRight", {hx, 0, hz}},
                              {&downLeft, "DownLeft", {-hx, 0, -hz}},
                              {&downRight, "DownRight", {hx, 0, -hz}}};
    for (const Corner& c : corners) {
        if (*c.field) continue;
        SceneObject& made = object().createChild(c.name);
        // Local to this component's object, the parent of the made corners, although the size
        // comes from imageTarget's mesh; the two transforms have to agree for the points to sit on
        // the page.
        made.transform().setLocalPosition(c.local);
        *c.field = made.handle();
    }

    SceneObject& plane = engine().createObject("MarkerPlane");
    plane.setParent(target, true);
    plane.transform().setLocalPosition({0, 0, 0});
    plane.addComponent<MeshRenderer>().setSharedMaterial(markerMaterial);
    plane.addComponent<MeshFilter>().setMesh(filter->mesh());
    markerPlane = plane.handle();
}

// ---- states ----

void SwitchTexture::initialState() {
    for (const auto& o : hiddenObject)
        if (SceneObject* hidden = o.get()) hidden->setActive(false);
    for (const auto& r : coloredObjects)
        if (MeshRenderer* renderer = r.get(); renderer && colourable(*renderer)) renderer->material().setMainTexture(nullptr);
    setMarkerActive(false);
    setMarkerTexture(merah);
    setMarkerActive(false);
    isCapture = false;
    isReady = false;
    isShow = false;
    delay = 0.0f;
    warnedSkip_ = false;
    skippedInView_ = false;
    // The gate's history, the mean and the last corner positions belong to the capture before;
    // without clearing them, motion would be measured against an old pose.
    gate_.reset();
    accumulator_.reset();
    sinceLive_ = 0;
    haveLastCorners_ = false;
    verticalFlip = true;
    horizontalFlip = true;
    FlipCamera();
}

void SwitchTexture::FlipCamera() {
    auto& device = platform::CameraDevice::instance();
    device.flip(platform::CameraDevice::kVertical, verticalFlip);
    device.flip(platform::CameraDevice::kHorizontal, horizontalFlip);
}

void SwitchTexture::showResult() {
    for (const auto& o : hiddenObject)
        if (SceneObject* hidden = o.get()) hidden->setActive(true);
    onColored.raise(*this);
    horizontalFlip = false;
    verticalFlip = false;
    FlipCamera();
}

void SwitchTexture::onPause(bool paused) {
    if (!paused && isInit) FlipCamera();
}

void SwitchTexture::onDisable() {
    // Deactivating the object (or destroying this) ends a waiting capture where it stands:
    // give the UI back and scan again, rather than leave the UI invisible and the page never
    // captured. Disabling only the component lets the capture go on.
    if (captureWaiting_ && (!object().activeInHierarchy() || destroying())) {
        captureWaiting_ = false;
        setHiddenUiAlpha(1.0f);
        isCapture = false;
    }
}

// ---- per frame ----

bool SwitchTexture::cornersInView() const {
    const float W = static_cast<float>(Screen::width());
    const float H = static_cast<float>(Screen::height());
    auto tl = [&] { return cornerPoint(topLeft, "topLeft"); };
    auto tr = [&] { return cornerPoint(topRight, "topRight"); };
    auto dl = [&] { return cornerPoint(downLeft, "downLeft"); };
    auto dr = [&] { return cornerPoint(downRight, "downRight"); };
    // Each corner is tested against the two screen edges next to it on an upright page, and a
    // point right on an edge fails. On a 1080 x 1920 screen, topLeft at (0, 1900) stops at the
    // first test, while (10, 1900) passes both of its own.
    return tl().x > 0 && tl().y < H &&  // 1, 2
           tr().x < W && tr().y < H &&  // 3, 4
           dl().x > 0 && dl().y > 0 &&  // 5, 6
           dr().x < W && dr().y > 0 &&  // 7, 8
           tl().y > dr().y &&           // 9: upright
           tr().y > dl().y;             // 10
}

PagePicture SwitchTexture::pagePicture() const {
    const auto& device = platform::CameraDevice::instance();
    PagePicture page;
    if (!device.hasPicture() || device.zoomedPicture().empty()) return page;
    // Borrowed from the camera device, not copied, so the result is for use at once rather than
    // for keeping.
    page.bgr = &device.zoomedPicture();
    const int W = Screen::width(), H = Screen::height();
    const bool mh = device.shownMirrored(platform::CameraDevice::kHorizontal);
    const bool mv = device.shownMirrored(platform::CameraDevice::kVertical);
    const ObjectHandle* order[] = {&topLeft, &topRight, &downRight, &downLeft};
    for (int i = 0; i < 4; ++i) {
        const Vec3 p = cornerPoint(*order[i], "corner");
        page.corners[i] = CaptureQualitySteps::picturePoint({p.x, p.y}, page.bgr->size(), W, H, mh, mv);
    }
    return page;
}

// Each call replaces the stored corners, so a second call in one frame would measure from the
// first and not from the frame before. If one corner moves by 3 and 4 pixels and the others by
// less than 5 in all, the result is hypot(3, 4) = 5. With nothing stored yet, the huge result
// keeps a first look from counting as still.
double SwitchTexture::cornerMotion() {
    const ObjectHandle* order[] = {&topLeft, &topRight, &downRight, &downLeft};
    double most = 0;
    for (int i = 0; i < 4; ++i) {
        const Vec3 p = cornerPoint(*order[i], "corner");
        const Vec2 now{p.x, p.y};
        if (haveLastCorners_) most = std::max(most, double(std::hypot(now.x - lastCorners_[i].x, now.y - lastCorners_[i].y)));
        lastCorners_[i] = now;
    }
    const bool first = !haveLastCorners_;
    haveLastCorners_ = true;
    return first ? 1e9 : most;
}

bool SwitchTexture::sharpEnough() {
    if (quality.sharpestWithin <= 0) return true;
    const PagePicture page = pagePicture();
    if (!page.bgr) return true;  // nothing to judge by: the plain rule
    gate_.setWindow(quality.sharpestWithin);
    return gate_.observe(Time::timeAsDouble(), CaptureQualitySteps::sharpness(page), cornerMotion());
}

void SwitchTexture::refreshLiveTexture() {
    sinceLive_ += Time::deltaTime();
    accumulator_.setDepth(quality.liveFrames);
    const ImageTrackableBehaviour* page = trackable.get();
    // Measured ahead of the early returns, so the stored corners stay those of the previous call
    // even while the page is lost.
    const double motion = cornerMotion();
    auto still = [&] {
        if (!page || !page->isFound || !guiTexture || motion > SharpnessGate::kStillPx) return false;
        const float W = static_cast<float>(Screen::width()), H = static_cast<float>(Screen::height());
        for (const ObjectHandle* c : {&topLeft, &topRight, &downLeft, &downRight}) {
            const Vec3 p = cornerPoint(*c, "corner");
            if (!(p.x > 0 && p.x < W && p.y > 0 && p.y < H)) return false;
        }
        return true;
    };
    // While the page moves its frames blur and the tracked corners lag it: a new mean starts
    // once it is still again (and in view).
    if (!still()) {
        accumulator_.reset();
        return;
    }
    const bool due = sinceLive_ >= quality.liveIntervalSeconds;
    // With a mean over frames every still frame counts; with one, only the frame shown.
    if (!due && quality.liveFrames <= 1) return;
    const PagePicture picture = pagePicture();
    if (!picture.bgr) return;
    // The live picture comes from the camera even when the capture reads the screen, so a filter
    // meant for the screen gives way to Camera here.
    const auto filter = quality.fromCamera() ? quality.filter : CaptureQuality::Filter::Camera;
    auto fresh = CaptureQualitySteps::fromPicture(picture, filter);
    if (quality.liveFrames > 1) {
        // Frames are gathered between writes too. With liveFrames at 5 and the interval over after
        // 3 still frames, the texture waits for the fifth.
        accumulator_.add(*fresh);
        // A mean of fewer frames than asked (just after a move) is no better than what shows.
        if (!due || accumulator_.frames() < quality.liveFrames) return;
        accumulator_.writeMean(*fresh);
    }
    // Not cleared when the page moves, so that time counts towards the interval and the next write
    // can follow as soon as the mean is full.
    sinceLive_ = 0;
    if (quality.whiteBalance) CaptureQualitySteps::balanceWhite(*fresh, quality.paperMask);
    CaptureQualitySteps::sharpen(*fresh, quality.sharpen);
    // In place, so the model, a save and an upload all see the newest colouring.
    guiTexture->setPixels(fresh->pixels());
    guiTexture->apply();
}

// Picks the source by the configured filter and falls back to straightening the screen when the
// camera has no picture or neither special source applies. White balance and sharpening work on
// the fallback too.
std::shared_ptr<Texture> SwitchTexture::straightenAsConfigured(const Texture& screen, const CaptureRegion& region,
                                                              const ScreenCorners& corners) const {
    std::shared_ptr<Texture> colouring;
    if (quality.fromCamera()) {
        if (const PagePicture page = pagePicture(); page.bgr) colouring = CaptureQualitySteps::fromPicture(page, quality.filter);
    } else if (quality.filter == CaptureQuality::Filter::Area) {
        colouring = CaptureQualitySteps::fromScreenArea(screen, corners);
    }
    if (!colouring) colouring = PageCapture::straighten(screen, region);
    if (quality.whiteBalance) CaptureQualitySteps::balanceWhite(*colouring, quality.paperMask);
    CaptureQualitySteps::sharpen(*colouring, quality.sharpen);
    return colouring;
}

// Two stages share this step: scanning while isCapture is off, then confirming and showing once
// isReady is on. While the routine waits for its frame, neither does anything.
void SwitchTexture::onUpdate() {
    const ImageTrackableBehaviour* page = trackable.get();
    if (!isCapture && page && page->isFound) {
        const bool inView = cornersInView();
        // The hold after a skipped capture ends when the page leaves the view or the pose gives a
        // usable region; regionFits repeats the routine's own test.
        if (!inView || (skippedInView_ && regionFits())) skippedInView_ = false;
        // sharpEnough comes last because it can feed the gate and replace the stored corners; it
        // runs only for frames that could be captured.
        if (inView && !skippedInView_ && sharpEnough()) {
            setMarkerActive(false);
            startRoutine("takeCameraTexture");
            isCapture = true;
        } else {
            // Also after a skipped capture: the pose has to change before the next try. Wholly in
            // view but waiting for a sharp frame keeps the gate's history.
            if (!inView) gate_.reset();
            setMarkerActive(true);
        }
    } else if (!isCapture) {
        skippedInView_ = false;
        gate_.reset();
    }
    // From the capture on: the confirmation is when the child holds the page still.
    if (isReady && quality.liveTexture) refreshLiveTexture();

    if (!isReady) return;
    // Time is added before the return, so with frames of 0.5 s the sixth update brings delay to
    // 3.0 and the seventh shows the result.
    if (delay < kConfirmSeconds) {
        delay += Time::deltaTime();
        setMarkerTexture(hijau);
        setMarkerActive(true);
        return;
    }
    if (!isShow) {
        setMarkerActive(false);
        showResult();
        isShow = true;
    }
}

ScreenCorners SwitchTexture::projectedCorners() const {
    auto xy = [this](const ObjectHandle& corner, const char* field) {
        const Vec3 p = cornerPoint(corner, field);
        return Vec2{p.x, p.y};
    };
    return {xy(topLeft, "topLeft"), xy(topRight, "topRight"), xy(downLeft, "downLeft"), xy(downRight, "downRight")};
}

bool SwitchTexture::regionFits() const {
    const int W = Screen::width(), H = Screen::height();
    return PageCapture::region(projectedCorners(), W, H).fitsOn(W, H);
}

Routine SwitchTexture::takeCameraTexture() {
    // The marker and the UI have to be out of the picture before the frame is rendered, because
    // the rendered screen is what gets read.
    setMarkerActive(false);
    setHiddenUiAlpha(0.0f);
    captureWaiting_ = true;
    co_await endOfFrame();
    captureWaiting_ = false;

    // Projected after the wait, next to the read, so corners and screen describe the same moment;
    // the positions onUpdate tested may have moved since.
    const ScreenCorners corners = projectedCorners();
    const auto started = std::chrono::steady_clock::now();
    const int W = Screen::width(), H = Screen::height();
    const Texture* screen = PageCapture::readScreen(W, H);
    setMarkerActive(false);

    const CaptureRegion region = PageCapture::region(corners, W, H);
    extendH = region.extendH;
    extendW = region.extendW;
    Log::info("H: " + std::to_string(extendH) + ", W:" + std::to_string(extendW));

    if (!screen || !region.fitsOn(W, H)) {
        // Nothing sound to put on the model: back to scanning, with no new try (and no hidden UI)
        // while the pose still gives an empty region.
        if (screen && !warnedSkip_)
            Log::warning(describe() + ": capture skipped: the region from the page's top-left corner to the screen's "
                         "bottom-right corner is empty");
        warnedSkip_ = true;
        skippedInView_ = true;
        setHiddenUiAlpha(1.0f);
        // Lets onUpdate scan again. When only the screen was missing, regionFits clears the hold
        // and the next update in view can try again.
        isCapture = false;
        co_return;
    }

    guiTexture = quality.plain() ? PageCapture::straighten(*screen, region) : straightenAsConfigured(*screen, region, corners);
    for (const auto& r : coloredObjects)
        if (MeshRenderer* renderer = r.get(); renderer && colourable(*renderer))
            renderer->material().setMainTexture(guiTexture);
    captureMs_ = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    setHiddenUiAlpha(1.0f);
    warnedSkip_ = false;
    // Set last, once the texture is on the model: it starts the confirmation in onUpdate and
    // allows live refreshes, which write into guiTexture.
    isReady = true;
}

}  // namespace pagepop::app

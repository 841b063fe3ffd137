#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "app/colouring/CaptureQuality.hpp"
#include "app/colouring/PageCapture.hpp"
#include "engine/core/Component.hpp"
#include "engine/core/Event.hpp"
#include "engine/core/Handle.hpp"
#include "engine/math/Vec2.hpp"
#include "engine/math/Vec3.hpp"
#include "engine/render/Material.hpp"
#include "engine/render/MeshRenderer.hpp"
#include "engine/render/Texture.hpp"
#include "engine/ui/UiGroup.hpp"

namespace pagepop::app {

class ImageTrackableBehaviour;

// The colouring capture of one printed page and its model. While the page is tracked but
// not wholly and upright on the screen, a red marker plane lies over it. In the first frame
// in which all four corners lie inside the screen with the top above the bottom, the UI is
// made transparent, the rendered screen is read at the end of the frame, the page is
// straightened into a 512 x 512 colouring and put on the model's renderers (but those
// marked DontColorThis). A green marker plane shows for 3 seconds, then the hidden objects
// appear, the video flips go off and onColored names this component. A reset returns to
// scanning with both flips on.
class SwitchTexture : public engine::Component {
public:
    // Callback of the coloured event: `st` is the component whose model was just coloured.
    using ColorEvent = std::function<void(SwitchTexture& st)>;

    // ---- scene configuration, set-up and state, in this order ----
    // The page's image target: an ImageTrackableBehaviour and a MeshFilter of the page's plane.
    engine::ObjectHandle imageTarget;
    // Inactive while scanning, active once the result shows.
    std::vector<engine::ObjectHandle> hiddenObject;
    // Made fully transparent while the screen is read.
    std::vector<engine::Handle<engine::UiGroup>> hideUI;
    // Root of the model that wears the colouring.
    engine::ObjectHandle coloredObject;
    // Marker-plane textures: tracked but not wholly in view (red), confirming (green).
    std::shared_ptr<engine::Texture> merah;
    std::shared_ptr<engine::Texture> hijau;
    std::shared_ptr<engine::Material> markerMaterial;
    // Set-up: the renderers of coloredObject and its descendants active at that moment.
    std::vector<engine::Handle<engine::MeshRenderer>> coloredObjects;
    // The page's corners; made at set-up (as children of this object) unless configured.
    engine::ObjectHandle topLeft, topRight, downLeft, downRight;
    engine::Handle<ImageTrackableBehaviour> trackable;
    // The capture has started; the corner test no longer runs.
    bool isCapture = false;
    // The latest colouring, 512 x 512 RGB; a new texture per capture.
    std::shared_ptr<engine::Texture> guiTexture;
    engine::ObjectHandle markerPlane;
    // The colouring is on the model; the confirmation runs.
    bool isReady = false;
    // The result has been shown.
    bool isShow = false;
    // Seconds spent in the confirmation.
    float delay = 0.0f;
    // Size of the warped region of the latest capture, pixels.
    std::int32_t extendW = 200;
    std::int32_t extendH = 200;
    engine::Event<SwitchTexture&> onColored;
    // Requested flips of the AR camera video.
    bool horizontalFlip = true;
    bool verticalFlip = true;
    // Set-up has run.
    bool isInit = false;
    // Opt-in capture improvements (settings [capture]); the plain capture by default.
    CaptureQuality quality;

    static constexpr float kConfirmSeconds = 3.0f;

    SwitchTexture();

    // Both return to scanning (initialState); resetClick is for a reset button.
    void resetClick();
    void resetColoring();
    [[nodiscard]] bool isDoneCapturing() const { return isCapture; }
    [[nodiscard]] const std::shared_ptr<engine::Texture>& getTexture() const { return guiTexture; }
    // Wall-clock time of the latest capture, from reading the screen to the colouring on the
    // model, milliseconds (0 before the first).
    [[nodiscard]] double lastCaptureMilliseconds() const { return captureMs_; }

    // The main camera's screen position of `go`: x, y in pixels from the bottom-left, z the
    // distance in front of the camera. Throws std::logic_error without a main camera.
    [[nodiscard]] engine::Vec3 point(const engine::SceneObject& go) const;
    [[nodiscard]] static cv::Mat vec2toMatV(engine::Vec2 vec2);

    // The capture routine, started by the per-frame step under this name.
    engine::Routine takeCameraTexture();

protected:
    void onStart() override;
    void onUpdate() override;
    void onPause(bool paused) override;
    void onDisable() override;

private:
    void createCornerPointer();
    void initialState();
    void FlipCamera();
    void showResult();
    // The ten conditions, in order; false at the first that fails.
    [[nodiscard]] bool cornersInView() const;
    // topLeft, topRight, downLeft, downRight as they project now.
    [[nodiscard]] ScreenCorners projectedCorners() const;
    // Whether those give a region the capture can use.
    [[nodiscard]] bool regionFits() const;
    [[nodiscard]] engine::Vec3 cornerPoint(const engine::ObjectHandle& corner, const char* field) const;
    void setMarkerTexture(const std::shared_ptr<engine::Texture>& texture);
    void setMarkerActive(bool on);
    void setHiddenUiAlpha(float alpha);
    [[nodiscard]] static bool colourable(const engine::MeshRenderer& renderer);
    // The page in the camera picture at the corners' screen positions; null picture when the
    // camera has none.
    [[nodiscard]] PagePicture pagePicture() const;
    // How far the corners moved on the screen since the last call, pixels (the largest).
    [[nodiscard]] double cornerMotion();
    [[nodiscard]] bool sharpEnough();
    void refreshLiveTexture();
    [[nodiscard]] std::shared_ptr<engine::Texture> straightenAsConfigured(const engine::Texture& screen,
                                                                          const CaptureRegion& region,
                                                                          const ScreenCorners& corners) const;

    bool warnedSkip_ = false;      // a skipped capture was reported since the last capture or reset
    bool skippedInView_ = false;   // a capture was skipped; no new try while the pose still gives an empty region
    bool captureWaiting_ = false;  // the capture routine waits for the end of its frame
    double captureMs_ = 0;
    SharpnessGate gate_{0};
    std::array<engine::Vec2, 4> lastCorners_{};
    bool haveLastCorners_ = false;
    float sinceLive_ = 0;
    PageAccumulator accumulator_;
};

}  // namespace pagepop::app

#pragma once
#include <cstdint>
#include <memory>

#include <opencv2/core.hpp>

#include "platform/tracker/CameraIntrinsics.hpp"
#include "platform/camera/FrameSource.hpp"

namespace pagepop::engine {
class Camera;
class Texture;
}  // namespace pagepop::engine

namespace pagepop::platform {

// The single AR camera of the app: a frame source per camera type (0 rear, 1 front-facing,
// from settings), start/stop, digital zoom in whole steps, and video flips that mirror the
// shown picture and the AR camera's projection together, so 3D content stays on the page
// as the screen shows it.
//
// Pictures advance only in update(), which the tracking driver calls once per engine frame
// (a video or generated source therefore moves one picture per frame). Each picture is
// zoomed, becomes the main camera's background, and sets the camera's projection from the
// intrinsics; the rendered screen is made the picture's size. Settings keys: see
// CameraSettings and docs/ar-camera.md. Main thread only: calls that change the device are
// refused from other threads with an error line naming the call.
class CameraDevice {
public:
    static constexpr int kHorizontal = 0;
    static constexpr int kVertical = 1;

    [[nodiscard]] static CameraDevice& instance();
    ~CameraDevice();
    CameraDevice(const CameraDevice&) = delete;
    CameraDevice& operator=(const CameraDevice&) = delete;

    // The camera type that start() opens ("camera.type" at first, 0 unless set).
    [[nodiscard]] int cameraType() const;
    // Types other than 0 and 1 are refused with an error line.
    void setCameraType(int type);
    // Opens the source of the configured type (closing a running one first); false (and an
    // error line) when it cannot.
    bool start();
    // Closes a source opened from settings; a source given by setSourceForType stays open
    // and goes on where it was at the next start.
    void stop();
    [[nodiscard]] bool running() const;

    // Mirrors the video horizontally (direction 0) or vertically (1). Kept per direction
    // whoever asks; other directions are refused with an error line. A change while pictures
    // are being shown is eased over "camera.flipTransitionSeconds" (0.4 unless set; 0: at
    // once): a half turn of the view when both mirrors change, a fold when one does.
    void flip(int direction, bool on);
    [[nodiscard]] bool flipped(int direction) const;

    // Zoom in whole steps, 1 .. maxZoom() (a setting); out-of-range values are clamped.
    // Zoom z shows the centre 1/z of the picture; it applies from the next picture.
    [[nodiscard]] int maxZoom() const;
    void setZoom(int zoom);
    [[nodiscard]] int zoom() const;

    // Tests and tools: use this source for a camera type instead of the configured one
    // (null goes back to the settings). Takes effect at the next start(); replacing the
    // running source stops the camera.
    void setSourceForType(int type, std::unique_ptr<FrameSource> source);
    // Whether start() has something to open for the configured type besides the default
    // webcam: a source setting or a source given by setSourceForType.
    [[nodiscard]] bool sourceConfigured() const;

    // Back to a device never started: stopped, given sources dropped, flips off, zoom 1,
    // camera type from the settings.
    void reset();

    // Per-frame step: reads the next picture from the running source, zooms it and, when
    // `camera` is given, shows it through that camera (see present()). True when a new
    // picture arrived; false when stopped or the source had none (the last picture stays).
    bool update(engine::Camera* camera);
    // Shows the current state through `camera`: the picture as its background, mirrored
    // per the flips, and its projection from the zoomed intrinsics, mirrored the same way;
    // the renderer (or the Screen) is made the picture's size. Once stopped, the background
    // is cleared. A device that was never started leaves the camera alone.
    void present(engine::Camera& camera) const;

    // The latest picture as the source gave it (not zoomed, not mirrored).
    [[nodiscard]] bool hasPicture() const;
    [[nodiscard]] const Frame& frame() const;
    // Intrinsics of frame() (pixel centres at whole numbers, y down).
    [[nodiscard]] const CameraIntrinsics& intrinsics() const;
    // The picture and intrinsics as zoomed (what the screen shows before the flips).
    [[nodiscard]] const cv::Mat& zoomedPicture() const;
    [[nodiscard]] const CameraIntrinsics& zoomedIntrinsics() const;
    // The zoomed picture as a texture (row 0 at the bottom), shared with the camera.
    [[nodiscard]] const std::shared_ptr<engine::Texture>& background() const;
    // The mirror the screen applies: the flips combined with the source's own orientation
    // correction ("camera.<type>.mirror"); during an eased change, the one it turns to.
    [[nodiscard]] bool shownMirrored(int direction) const;
    // Whether an eased change of the mirrors is under way.
    [[nodiscard]] bool turning() const;
    // Counts pictures read and starts, so a consumer can tell a new picture or a new stream.
    [[nodiscard]] std::uint64_t pictureCount() const;
    [[nodiscard]] std::uint64_t startCount() const;
    // The open source (null when stopped).
    [[nodiscard]] FrameSource* source() const;

private:
    CameraDevice();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pagepop::platform

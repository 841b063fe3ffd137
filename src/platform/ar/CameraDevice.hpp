#pragma once
#include <memory>

namespace pagepop::platform {

class FrameSource;

// The single AR camera of the app: a frame source per camera type (0 rear, 1 front-facing,
// from settings), start/stop, digital zoom in whole steps, and video flips that mirror the
// shown picture and the AR camera's projection together, so 3D content stays on the page
// as the screen shows it.
class CameraDevice {
public:
    static constexpr int kHorizontal = 0;
    static constexpr int kVertical = 1;

    [[nodiscard]] static CameraDevice& instance();

    // The camera type that start() opens.
    [[nodiscard]] int cameraType() const;
    void setCameraType(int type);
    // Opens the source of the configured type; false (and an error line) when it cannot.
    bool start();
    void stop();
    [[nodiscard]] bool running() const;

    // Mirrors the video horizontally (direction 0) or vertically (1).
    void flip(int direction, bool on);
    [[nodiscard]] bool flipped(int direction) const;

    // Zoom in whole steps, 1 .. maxZoom() (a setting); out-of-range values are clamped.
    [[nodiscard]] int maxZoom() const;
    void setZoom(int zoom);
    [[nodiscard]] int zoom() const;

    // Tests and tools: use this source for a camera type instead of the configured one.
    void setSourceForType(int type, std::unique_ptr<FrameSource> source);

private:
    CameraDevice();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pagepop::platform

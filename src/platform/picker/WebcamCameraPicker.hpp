#pragma once
#include <filesystem>
#include <memory>

#include "engine/core/Settings.hpp"
#include "engine/core/WorkQueue.hpp"
#include "platform/picker/CameraPicker.hpp"

namespace pagepop::platform {

// The camera on a desktop: a still from the camera of the configured camera type. While the
// AR camera runs, its current picture is taken (the webcam cannot be opened twice); else the
// type's frame source is opened for a moment. The photo is written (owner-only) to a folder
// of its own under the temporary folder; the callback gets its path on the main thread, or
// none when no picture could be had. Desktops need no camera permission.
class WebcamCameraPicker final : public CameraPicker {
public:
    struct Options {
        std::shared_ptr<engine::WorkQueue> mainQueue;  // required
        engine::Settings settings;                     // the "camera.*" keys
        // Frames read and dropped first, so that the webcam's exposure settles.
        int warmUpFrames = 5;
        std::filesystem::path folder;  // empty: a new folder under the temporary folder
    };

    // Throws std::invalid_argument without a main queue.
    explicit WebcamCameraPicker(Options options);
    // Removes the folder it made, photos and all (a given folder stays).
    ~WebcamCameraPicker() override;
    WebcamCameraPicker(const WebcamCameraPicker&) = delete;
    WebcamCameraPicker& operator=(const WebcamCameraPicker&) = delete;

    PickerPermission takePicture(PathCallback callback, int maxSize, bool saveAsJpeg, PreferredCamera camera) override;
    void requestPermission() override {}

private:
    Options options_;
    std::filesystem::path folder_;
    bool ownFolder_ = false;
};

}  // namespace pagepop::platform

#pragma once
#include <memory>
#include <string>

#include "engine/render/Texture.hpp"
#include "platform/picker/PickerTypes.hpp"

namespace pagepop::platform {

// Takes one photo with a camera. Main thread only; the callback runs on the main thread.
class CameraPicker {
public:
    virtual ~CameraPicker() = default;
    CameraPicker(const CameraPicker&) = delete;
    CameraPicker& operator=(const CameraPicker&) = delete;

    // The picker the app uses. Throws std::logic_error while none has been set.
    [[nodiscard]] static CameraPicker& instance();
    static void setInstance(std::shared_ptr<CameraPicker> picker);

    // Takes the photo when permitted and returns the permission state; the callback gets the
    // photo's file, or none when no photo was taken. `maxSize` -1 keeps the camera's size.
    virtual PickerPermission takePicture(PathCallback callback, int maxSize, bool saveAsJpeg,
                                         PreferredCamera camera) = 0;
    virtual void requestPermission() = 0;

    // See PictureLoader::loadImageAtPath.
    [[nodiscard]] std::shared_ptr<engine::Texture> loadImageAtPath(const std::string& path, int maxSize, bool markNonReadable,
                                                           bool mipmaps, bool linearColorSpace) const;

protected:
    CameraPicker() = default;
};

}  // namespace pagepop::platform

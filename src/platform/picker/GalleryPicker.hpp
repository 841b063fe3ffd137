#pragma once
#include <memory>
#include <string>

#include "engine/render/Texture.hpp"
#include "platform/picker/PickerTypes.hpp"

namespace pagepop::platform {

// Lets the user choose one picture from their pictures. Main thread only; the callback runs
// on the main thread.
class GalleryPicker {
public:
    virtual ~GalleryPicker() = default;
    GalleryPicker(const GalleryPicker&) = delete;
    GalleryPicker& operator=(const GalleryPicker&) = delete;

    // The picker the app uses. Throws std::logic_error while none has been set.
    [[nodiscard]] static GalleryPicker& instance();
    static void setInstance(std::shared_ptr<GalleryPicker> picker);

    [[nodiscard]] virtual PickerPermission checkPermission(bool readOnly) = 0;
    virtual void requestPermission(bool readOnly) = 0;
    // Shows the chooser when permitted and returns the permission state; the callback gets the
    // chosen file, or none when the user cancels.
    virtual PickerPermission pickImage(PathCallback callback, const std::string& title, const std::string& mimeType) = 0;

    // See PictureLoader::loadImageAtPath.
    [[nodiscard]] std::shared_ptr<engine::Texture> loadImageAtPath(const std::string& path, int maxSize, bool markNonReadable,
                                                           bool mipmaps, bool linearColorSpace) const;

protected:
    GalleryPicker() = default;
};

}  // namespace pagepop::platform

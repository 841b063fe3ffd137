/*
 * Holds the process-wide gallery and camera pickers, each in a slot that starts empty and is
 * filled by setInstance. One mutex covers both slots, and instance() throws until the matching
 * slot holds a picker. Both pickers load images through the same PictureLoader call.
 */
#include <mutex>
#include <stdexcept>

#include "platform/picker/CameraPicker.hpp"
#include "platform/picker/GalleryPicker.hpp"
#include "platform/picker/PictureLoader.hpp"

namespace pagepop::platform {

using namespace pagepop::engine;

namespace {
std::mutex& guard() {
    // Function-local statics are built on first use, so the mutex and the slots are ready even for
    // a call made during static initialisation.
    static std::mutex m;
    return m;
}
std::shared_ptr<GalleryPicker>& gallerySlot() {
    static std::shared_ptr<GalleryPicker> s;
    return s;
}
std::shared_ptr<CameraPicker>& cameraSlot() {
    static std::shared_ptr<CameraPicker> s;
    return s;
}
}  // namespace

GalleryPicker& GalleryPicker::instance() {
    std::lock_guard lock(guard());
    if (!gallerySlot()) throw std::logic_error("no gallery picker has been set up");
    // The reference carries no ownership: it stays valid only while the slot, or another
    // shared_ptr, keeps this picker alive.
    return *gallerySlot();
}

void GalleryPicker::setInstance(std::shared_ptr<GalleryPicker> picker) {
    std::lock_guard lock(guard());
    gallerySlot() = std::move(picker);
}

std::shared_ptr<Texture> GalleryPicker::loadImageAtPath(const std::string& path, int maxSize, bool markNonReadable,
                                                        bool mipmaps, bool linearColorSpace) const {
    // No pixel limit is passed, so the loader's default of 50,000,000 applies.
    return PictureLoader::loadImageAtPath(path, maxSize, markNonReadable, mipmaps, linearColorSpace);
}

CameraPicker& CameraPicker::instance() {
    std::lock_guard lock(guard());
    if (!cameraSlot()) throw std::logic_error("no camera picker has been set up");
    return *cameraSlot();
}

void CameraPicker::setInstance(std::shared_ptr<CameraPicker> picker) {
    std::lock_guard lock(guard());
    cameraSlot() = std::move(picker);
}

std::shared_ptr<Texture> CameraPicker::loadImageAtPath(const std::string& path, int maxSize, bool markNonReadable,
                                                       bool mipmaps, bool linearColorSpace) const {
    return PictureLoader::loadImageAtPath(path, maxSize, markNonReadable, mipmaps, linearColorSpace);
}

}  // namespace pagepop::platform

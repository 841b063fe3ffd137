/*
 * Turns a gallery or camera pick into a small texture and a sprite. Both pick methods pass the
 * picker a callback made by callbackFor, which ends in picked(); there the file is loaded, stored,
 * shown and announced to listeners. A failed or empty pick leaves the previous photo in place, and
 * clear() returns to the default view.
 */
#include "app/account/ProfilePictureLoader.hpp"

#include <stdexcept>

#include "engine/core/Log.hpp"
#include "platform/picker/CameraPicker.hpp"
#include "platform/picker/GalleryPicker.hpp"

namespace pagepop::app {

using namespace pagepop::engine;

using platform::CameraPicker;
using platform::GalleryPicker;
using platform::PickerPermission;

void ProfilePictureLoader::onCreate() {
    registerOperation("pickImageFromGallery", [this] { pickImageFromGallery(); });
    registerOperation("pickImageFromCamera", [this] { pickImageFromCamera(); });
    registerOperation("clear", [this] { clear(); });
}

// Asks for gallery permission ahead of the first pick. The camera's is asked for only when a
// picture is taken.
void ProfilePictureLoader::onStart() {
    GalleryPicker& gallery = GalleryPicker::instance();
    if (gallery.checkPermission(false) != PickerPermission::Granted) gallery.requestPermission(false);
}

// Remembers the source, because picked() must load the file through the picker that supplied it.
platform::PathCallback ProfilePictureLoader::callbackFor(Source source) {
    // A picker may answer after this component has gone.
    Handle<ProfilePictureLoader> self(this);
    return [self, source](const std::optional<std::string>& path) {
        if (ProfilePictureLoader* target = self.get()) target->picked(path, source);
    };
}

// The pick reports the permission it found. If that is not Granted, permission is requested but
// the pick is not repeated, so the user has to start it again.
void ProfilePictureLoader::pickImageFromGallery() {
    GalleryPicker& gallery = GalleryPicker::instance();
    if (gallery.pickImage(callbackFor(Source::Gallery), "", "image/*") != PickerPermission::Granted)
        gallery.requestPermission(false);
}

void ProfilePictureLoader::pickImageFromCamera() {
    CameraPicker& camera = CameraPicker::instance();
    if (camera.takePicture(callbackFor(Source::Camera), -1, true, platform::PreferredCamera::Default) !=
        PickerPermission::Granted)
        camera.requestPermission();
}

// An absent path means no picture was chosen; it is logged and changes nothing.
void ProfilePictureLoader::picked(const std::optional<std::string>& path, Source source) {
    Log::info(path ? *path : std::string("(no picture)"));
    if (!path) return;
    std::shared_ptr<Texture> loaded =
        source == Source::Gallery ? GalleryPicker::instance().loadImageAtPath(*path, kMaxSize, false, true, false)
                                  : CameraPicker::instance().loadImageAtPath(*path, kMaxSize, false, true, false);
    // Not a picture, or too large to decode: refused with a log line, and nothing changes.
    if (!loaded) return;
    texture = std::move(loaded);
    // The test is strict: a picture 16 wide is not shown, one 17 wide is. An unshown picture still
    // becomes the current texture and still raises the event, while the view keeps its former
    // sprite.
    if (UiImage* view = viewImage.get(); view && texture->width() > kMinShownWidth) {
        view->setSprite(Sprite::create(texture,
                                       {0.0f, 0.0f, static_cast<float>(texture->width()),
                                        static_cast<float>(texture->height())},
                                       {0.5f, 0.5f}));
    }
    // Raised after texture is set, so a listener calling getProfilePicture() gets the new photo.
    OnImagePicked.raise();
}

// Throws before changing anything when there is no view, so the photo is then kept.
void ProfilePictureLoader::clear() {
    UiImage* view = viewImage.get();
    if (!view) throw std::logic_error(describe() + " has no viewImage to clear");
    view->setSprite(defaultView);
    // Drops only this component's share; a pointer handed out by getProfilePicture() keeps the
    // texture alive.
    texture.reset();
}

}  // namespace pagepop::app

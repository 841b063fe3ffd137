/*
 * Records requests and keeps at most one waiting callback per picker. A granted pickImage or
 * takePicture stores the callback, and complete() later runs it with the given answer before
 * returning. A second request made before complete() replaces the stored callback, so the first is
 * never called.
 */
#include "platform/picker/ScriptedPickers.hpp"

#include <utility>

namespace pagepop::platform {

PickerPermission ScriptedGalleryPicker::checkPermission(bool readOnly) {
    permissionChecks.push_back(readOnly);
    return permission;
}

void ScriptedGalleryPicker::requestPermission(bool readOnly) { permissionRequests.push_back(readOnly); }

PickerPermission ScriptedGalleryPicker::pickImage(PathCallback callback, const std::string& title,
                                                  const std::string& mimeType) {
    // Without permission nothing is recorded and the callback is dropped, so pending() does not
    // change.
    if (permission != PickerPermission::Granted) return permission;
    picks.push_back({title, mimeType});
    callback_ = std::move(callback);
    return permission;
}

bool ScriptedGalleryPicker::complete(const std::optional<std::string>& path) {
    if (!callback_) return false;
    // Emptied before the call, so the callback may itself start a new pick, whose callback then
    // stays pending.
    auto callback = std::exchange(callback_, nullptr);
    callback(path);
    return true;
}

PickerPermission ScriptedCameraPicker::takePicture(PathCallback callback, int maxSize, bool saveAsJpeg,
                                                   PreferredCamera camera) {
    // As with the gallery, a refused request leaves no entry in shots.
    if (permission != PickerPermission::Granted) return permission;
    shots.push_back({maxSize, saveAsJpeg, camera});
    callback_ = std::move(callback);
    return permission;
}

bool ScriptedCameraPicker::complete(const std::optional<std::string>& path) {
    if (!callback_) return false;
    auto callback = std::exchange(callback_, nullptr);
    callback(path);
    return true;
}

}  // namespace pagepop::platform

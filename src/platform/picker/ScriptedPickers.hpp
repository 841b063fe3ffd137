#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/picker/CameraPicker.hpp"
#include "platform/picker/GalleryPicker.hpp"

namespace pagepop::platform {

// Pickers for tests: they record what they were asked, answer with the permission set, and
// hold the callback until the test answers for the user with complete().
class ScriptedGalleryPicker final : public GalleryPicker {
public:
    struct Pick {
        std::string title;
        std::string mimeType;
    };

    PickerPermission permission = PickerPermission::Granted;
    std::vector<Pick> picks;
    std::vector<bool> permissionChecks;    // readOnly of each check
    std::vector<bool> permissionRequests;  // readOnly of each request

    PickerPermission checkPermission(bool readOnly) override;
    void requestPermission(bool readOnly) override;
    PickerPermission pickImage(PathCallback callback, const std::string& title, const std::string& mimeType) override;

    // Whether a chooser is open.
    [[nodiscard]] bool pending() const { return static_cast<bool>(callback_); }
    // Answers the open chooser (on the calling thread); false when none is open.
    bool complete(const std::optional<std::string>& path);

private:
    PathCallback callback_;
};

class ScriptedCameraPicker final : public CameraPicker {
public:
    struct Shot {
        int maxSize = 0;
        bool saveAsJpeg = false;
        PreferredCamera camera = PreferredCamera::Default;
    };

    PickerPermission permission = PickerPermission::Granted;
    std::vector<Shot> shots;
    int permissionRequests = 0;

    PickerPermission takePicture(PathCallback callback, int maxSize, bool saveAsJpeg, PreferredCamera camera) override;
    void requestPermission() override { ++permissionRequests; }

    [[nodiscard]] bool pending() const { return static_cast<bool>(callback_); }
    bool complete(const std::optional<std::string>& path);

private:
    PathCallback callback_;
};

}  // namespace pagepop::platform

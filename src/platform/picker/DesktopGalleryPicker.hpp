#pragma once
#include <filesystem>
#include <functional>
#include <memory>

#include "engine/core/WorkQueue.hpp"
#include "platform/picker/GalleryPicker.hpp"

namespace pagepop::platform {

// The gallery on a desktop: the desktop's own file chooser (zenity) when it has one and a
// display, else the app's own chooser over the pictures folder. The desktop grants access to
// the user's own files, so every permission check says granted. Callbacks are handed to the
// main thread through its work queue.
class DesktopGalleryPicker final : public GalleryPicker {
public:
    // Opens the app's own chooser over `folder`; it calls `done` on the main thread.
    using OwnChooser = std::function<void(const std::filesystem::path& folder, PathCallback done)>;

    struct Options {
        std::shared_ptr<engine::WorkQueue> mainQueue;  // required
        OwnChooser ownChooser;                 // required when the desktop chooser is not used
        // Empty: the XDG pictures folder (xdg-user-dir), else ~/Pictures.
        std::filesystem::path picturesFolder;
        bool useDesktopChooser = true;
    };

    // Throws std::invalid_argument without a main queue.
    explicit DesktopGalleryPicker(Options options);

    PickerPermission checkPermission(bool /*readOnly*/) override { return PickerPermission::Granted; }
    void requestPermission(bool /*readOnly*/) override {}
    PickerPermission pickImage(PathCallback callback, const std::string& title, const std::string& mimeType) override;

    // Whether zenity and a display are there.
    [[nodiscard]] static bool desktopChooserAvailable();
    // The folder the own chooser opens on.
    [[nodiscard]] std::filesystem::path picturesFolder() const;

private:
    Options options_;
};

}  // namespace pagepop::platform

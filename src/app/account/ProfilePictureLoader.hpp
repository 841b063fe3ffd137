#pragma once
#include <memory>
#include <optional>
#include <string>

#include "engine/core/Component.hpp"
#include "engine/core/Event.hpp"
#include "engine/core/Handle.hpp"
#include "engine/render/Texture.hpp"
#include "engine/ui/Sprite.hpp"
#include "engine/ui/UiImage.hpp"
#include "platform/picker/PickerTypes.hpp"

namespace pagepop::app {

// The upload's optional profile picture, picked from the gallery or taken with the camera:
// loaded small (longer side at most 256), shown in a UI image, handed to the upload form and
// cleared after an upload. Uses the app's gallery and camera pickers (platform/picker).
class ProfilePictureLoader : public engine::Component {
public:
    static constexpr int kMaxSize = 256;
    // Narrower pictures are kept but not shown.
    static constexpr int kMinShownWidth = 16;

    // ---- scene configuration and state, in this order ----
    engine::Handle<engine::UiImage> viewImage;
    // What viewImage shows while no photo is picked.
    std::optional<engine::Sprite> defaultView;
    // Raised after each picked photo.
    engine::Event<> OnImagePicked;
    // The loaded photo; none until one is picked and after clear().
    std::shared_ptr<engine::Texture> texture;

    void pickImageFromGallery();
    void pickImageFromCamera();
    [[nodiscard]] std::shared_ptr<engine::Texture> getProfilePicture() const { return texture; }
    // Shows defaultView again and frees the photo.
    void clear();

protected:
    void onCreate() override;
    void onStart() override;

private:
    enum class Source { Gallery, Camera };
    void picked(const std::optional<std::string>& path, Source source);
    [[nodiscard]] platform::PathCallback callbackFor(Source source);
};

}  // namespace pagepop::app

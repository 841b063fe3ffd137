#pragma once
#include <cstddef>
#include <filesystem>
#include <vector>

#include "engine/core/Component.hpp"
#include "platform/picker/PickerTypes.hpp"

namespace pagepop::engine {
class Engine;
}  // namespace pagepop::engine

namespace pagepop::platform {

// The app's own picture chooser, for desktops without one: a full-screen panel listing the
// pictures of one folder by name, a page at a time, with "More" and "Cancel". Choosing or
// cancelling calls the callback once and removes the panel.
class PictureFolderChooser final : public engine::Component {
public:
    static constexpr std::size_t kPerPage = 8;
    static constexpr const char* kObjectName = "PictureChooser";

    // Opens a chooser on a new object in the active scene.
    static PictureFolderChooser& open(engine::Engine& engine, const std::filesystem::path& folder, PathCallback done);
    // The pictures directly in `folder` (by their extension), sorted by name.
    [[nodiscard]] static std::vector<std::filesystem::path> listPictures(const std::filesystem::path& folder);

    [[nodiscard]] const std::vector<std::filesystem::path>& files() const { return files_; }
    [[nodiscard]] std::size_t page() const { return page_; }
    // The files shown on the current page.
    [[nodiscard]] std::size_t firstShown() const { return page_ * kPerPage; }

    // What the panel's buttons do. `row` counts from the top of the current page.
    void chooseRow(std::size_t row);
    void nextPage();
    void cancel();

private:
    void build();
    void showPage();
    void finish(const std::optional<std::string>& path);

    std::vector<std::filesystem::path> files_;
    PathCallback done_;
    std::size_t page_ = 0;
    std::vector<engine::ObjectHandle> rows_;
    bool finished_ = false;
};

}  // namespace pagepop::platform

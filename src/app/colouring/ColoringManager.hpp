#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/colouring/ColoringItem.hpp"
#include "app/colouring/SwitchTexture.hpp"
#include "app/animation/PopUpManager.hpp"
#include "engine/core/AtomicFile.hpp"
#include "engine/core/Component.hpp"
#include "engine/core/Event.hpp"
#include "engine/core/Handle.hpp"
#include "engine/ui/Button.hpp"
#include "engine/ui/TextLabel.hpp"

namespace pagepop::app {

// Orders handles by their id, so that a component can key a dictionary.
struct HandleOrder {
    template <class T>
    bool operator()(const engine::Handle<T>& a, const engine::Handle<T>& b) const {
        return std::pair(a.id().index, a.id().generation) < std::pair(b.id().index, b.id().generation);
    }
};

// Knows the colourable items of a scene: remembers the item coloured last (from the items'
// coloured events, while enabled), resets every item on the reset button, and on the save
// button writes the last colouring as an encrypted JPEG to the save folder and opens
// content 0 of its pop-up.
//
// A save replaces the item's file in one step (AtomicFile): a failed, interrupted or
// killed save leaves the previous file as it was. A failure is written to the log as an
// error line and opens no pop-up. Saved files are readable by their owner only.
class ColoringManager : public engine::Component {
public:
    static constexpr int kJpegQuality = 75;

    ColoringManager();

    // ---- scene configuration and state, in this order ----
    // Required.
    engine::Handle<engine::Button> resetBtn;
    // Optional: a scene without one has no saving.
    engine::Handle<engine::Button> saveBtn;
    // Opened on content 0 after a save.
    engine::Handle<PopUpManager> popUp;
    // Not used here; the upload screen writes its result into it.
    engine::Handle<engine::TextLabel> infoText;
    std::vector<ColoringItem> itemList;
    // The item name of each colouring component, made on creation.
    std::map<engine::Handle<SwitchTexture>, std::string, HandleOrder> itemIdDict;
    // The item coloured last; none at start and after resetColoring.
    engine::Handle<SwitchTexture> currentActive;
    // The private data folder followed by "/ct/"; empty until creation.
    std::string savePath;

    // Raised after a save has written the file and opened the pop-up, with the file's path.
    engine::Event<const std::filesystem::path&> onSaved;

    // Reset button: no current item, and every item back to scanning.
    void resetColoring();
    // Save button: nothing before any item was coloured; true when the file was written.
    bool saveTexture();
    // Listener of every item's coloured event.
    void currentColoring(SwitchTexture& st);
    [[nodiscard]] SwitchTexture* getCurrentActive() const { return currentActive.get(); }

    // Tests: the system calls the save's file writing goes through (null: the real ones).
    void setFileIo(engine::AtomicFile::Io* io) { fileIo_ = io; }

    // True for a name that is one plain file name: not empty, not "." or "..", no '/'
    // and no NUL, so that an item name cannot write outside the save folder.
    [[nodiscard]] static bool isPlainFileName(const std::string& name);

protected:
    void onCreate() override;
    void onEnable() override;
    void onDisable() override;

private:
    std::vector<std::pair<engine::Handle<SwitchTexture>, engine::EventToken>> subscriptions_;
    engine::AtomicFile::Io* fileIo_ = nullptr;
};

}  // namespace pagepop::app

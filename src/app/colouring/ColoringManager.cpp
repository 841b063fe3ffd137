/*
 * Remembers which item was coloured last and, on request, turns its colouring into an encrypted
 * file. onCreate sets the save folder and builds the component-to-name dictionary that saveTexture
 * looks names up in, so it must run before any save. While enabled, an item's coloured event sets
 * currentActive; saveTexture reads it and resetColoring clears it. The buttons reach these two
 * through operations registered by name in the constructor.
 */
#include "app/colouring/ColoringManager.hpp"

#include <stdexcept>
#include <system_error>

#include "app/colouring/ColouringSecrets.hpp"
#include "app/colouring/ZendaroHelper.hpp"
#include "engine/core/AppInfo.hpp"
#include "engine/core/Log.hpp"
#include "engine/core/SceneObject.hpp"

namespace pagepop::app {

using namespace pagepop::engine;

// These names must match the ones onCreate passes to bindOperation.
ColoringManager::ColoringManager() {
    registerOperation("resetColoring", [this] { resetColoring(); });
    registerOperation("saveTexture", [this] { (void)saveTexture(); });
}

bool ColoringManager::isPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

void ColoringManager::onCreate() {
    savePath = AppInfo::dataFolder().string() + "/ct/";
    std::error_code ec;
    std::filesystem::create_directories(savePath, ec);
    // Saving then fails with its own error line; the reset still works.
    if (ec) Log::error(describe() + ": cannot create the save folder " + savePath + ": " + ec.message());

    Button* reset = resetBtn.get();
    if (!reset) throw std::logic_error(describe() + ": resetBtn is not set");
    reset->bindOperation(*this, "resetColoring");
    if (Button* save = saveBtn.get()) save->bindOperation(*this, "saveTexture");

    itemIdDict.clear();
    // The dictionary is a snapshot: later changes to itemList do not reach it. emplace keeps the
    // first entry for a component, so a second name for it would be lost unnoticed without the
    // throw.
    for (const ColoringItem& item : itemList) {
        if (!itemIdDict.emplace(item.coloringObject, item.itemName).second)
            throw std::logic_error(describe() + ": itemList names one colouring component twice ('" + item.itemName + "')");
    }
}

void ColoringManager::onEnable() {
    for (const ColoringItem& item : itemList)
        if (SwitchTexture* st = item.coloringObject.get())
            subscriptions_.emplace_back(item.coloringObject,
                                        st->onColored.subscribe([this](SwitchTexture& coloured) { currentColoring(coloured); }));
}

// Goes by the recorded subscriptions rather than itemList, so a list edited while enabled still
// gets every token returned to the component that issued it.
void ColoringManager::onDisable() {
    for (const auto& [st, token] : subscriptions_)
        if (SwitchTexture* s = st.get()) s->onColored.unsubscribe(token);
    subscriptions_.clear();
}

void ColoringManager::currentColoring(SwitchTexture& st) { currentActive = &st; }

// Forgetting the current item first means a save straight after a reset returns false until
// something is coloured again.
void ColoringManager::resetColoring() {
    currentActive.reset();
    for (const ColoringItem& item : itemList)
        if (SwitchTexture* st = item.coloringObject.get()) st->resetColoring();
}

bool ColoringManager::saveTexture() {
    SwitchTexture* st = currentActive.get();
    if (!st) return false;
    const auto entry = itemIdDict.find(currentActive);
    if (entry == itemIdDict.end()) {
        Log::error(describe() + ": the coloured item " + st->describe() + " is not in itemList; nothing was saved");
        return false;
    }
    const std::string& name = entry->second;
    if (!isPlainFileName(name)) {
        Log::error(describe() + ": the item name '" + name + "' is not a plain file name; nothing was saved");
        return false;
    }
    // savePath already ends in a slash and no extension is added: item "fish" goes to "fish"
    // inside the ct folder.
    const std::filesystem::path path = savePath + name;
    // Encoding, reading the secrets, encrypting and writing report failure by throwing; one
    // handler turns that into a log line and false, before the pop-up or onSaved. The secrets are
    // read on each save, so a missing setting fails the save and not the scene's start.
    try {
        if (!st->guiTexture) throw std::runtime_error("the item has no colouring");
        const std::vector<std::uint8_t> jpeg = st->guiTexture->encodeToJPG(kJpegQuality);
        const ColouringSecrets secrets = ColouringSecrets::fromSettings();
        const std::vector<std::uint8_t> cipher =
            ZendaroHelper::EncryptBytes(jpeg, secrets.coloringPassPhrase, secrets.coloringSaltValue);
        AtomicFile::write(path, cipher, AtomicFile::kOwnerOnly, fileIo_ ? *fileIo_ : AtomicFile::Io::system());
    } catch (const std::exception& e) {
        Log::error("Saving the colouring of '" + name + "' failed: " + e.what());
        return false;
    }
    if (PopUpManager* pop = popUp.get()) {
        pop->object().setActive(true);
        pop->setContentToShow(0);
    }
    onSaved.raise(path);
    return true;
}

}  // namespace pagepop::app

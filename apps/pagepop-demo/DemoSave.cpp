/*
 * Presses Save for the absent user and checks the result by decrypting the file that the app
 * wrote. prepare completes the settings before the run; onFrame then acts on set frames counted
 * from the reveal and from the press. What came of it is kept in three fields, which summarise and
 * the exit code read.
 */
#include "DemoSave.hpp"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "app/colouring/ColoringManager.hpp"
#include "app/colouring/ColouringSecrets.hpp"
#include "app/colouring/ZendaroHelper.hpp"
#include "app/shell/ColouringControls.hpp"
#include "engine/core/AtomicFile.hpp"
#include "engine/ui/Button.hpp"
#include "platform/ads/HouseAdNetwork.hpp"

namespace pagepop::demo {

using namespace pagepop::engine;
namespace {

namespace fs = std::filesystem;
using app::ColoringManager;
using app::ColouringSecrets;

std::string randomText(std::size_t length) {
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device rd;
    std::string s(length, 'x');
    // The array's size includes the closing zero, so 1 is taken off to choose among the 62
    // characters only.
    for (char& c : s) c = kChars[rd() % (sizeof kChars - 1)];
    return s;
}

// Throws when the file does not open; press catches that and reports it.
std::vector<std::uint8_t> readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The first active button on an object with this name (under a parent named `parent`,
// when given), in the scene or among the objects kept across loads.
Button* buttonNamed(Engine& engine, const std::string& name, const std::string& parent = {}) {
    for (Button* b : engine.findObjectsOfType<Button>())
        if (b->object().name() == name &&
            (parent.empty() || (b->object().parent() && b->object().parent()->name() == parent)))
            return b;
    return nullptr;
}

}  // namespace

void DemoSave::prepare(Settings& settings) const {
    // Set only when neither the settings nor the environment variable names a folder.
    if (!settings.string("app.dataFolder", "PAGEPOP_DATA_DIR")) settings.set("app.dataFolder", (out_ / "data").string());
    try {
        (void)ColouringSecrets::fromSettings(settings);
    } catch (const std::runtime_error&) {
        // Both are replaced together, even if just one was missing, so the pass phrase and salt
        // always come from the same source.
        settings.set(ColouringSecrets::kPassPhraseKey, randomText(13));
        settings.set(ColouringSecrets::kSaltValueKey, randomText(23));
        say_("no pass phrase and salt for saved colourings in the settings or the environment: this run saves with "
             "a random pair of its own");
    }
}

void DemoSave::press(Engine& engine, std::int64_t frame) {
    // Noted before the button is looked for: a scene without one still counts as an attempt, and
    // with nothing written the run ends with 1.
    pressedFrame_ = frame;
    auto* manager = engine.findObjectOfType<ColoringManager>();
    Button* save = manager ? manager->saveBtn.get() : nullptr;
    if (!save) {
        say_("the colouring scene has no Save button to press");
        return;
    }
    // Subscribed just around the click, so only this save's path is taken. The path must arrive
    // before click returns, as it is tested straight after.
    const EventToken token = manager->onSaved.subscribe([this](const fs::path& file) { savedFile_ = file; });
    save->click();
    manager->onSaved.unsubscribe(token);
    if (savedFile_.empty()) {
        say_("pressed Save at frame " + std::to_string(frame) + ": nothing was saved (see the log)");
        return;
    }
    say_("pressed Save at frame " + std::to_string(frame) + ": the colouring is saved, encrypted, to " + savedFile_.string());
    try {
        // Reads the secrets again from the settings, which must hold the same pair that the app
        // saved with.
        const ColouringSecrets secrets = ColouringSecrets::fromSettings();
        const auto jpeg = app::ZendaroHelper::DecryptPlaintext(
            readAll(savedFile_), secrets.coloringPassPhrase, secrets.coloringSaltValue);
        AtomicFile::write(out_ / "saved_colouring.jpg", jpeg);
        // Reached only if reading, decrypting and writing all went through without an exception.
        written_ = true;
        say_("decrypted it to " + (out_ / "saved_colouring.jpg").string());
    } catch (const std::exception& e) {
        say_(std::string("could not decrypt the saved colouring: ") + e.what());
    }
}

// Needs a call for every frame, as each step tests for one exact frame number. With the model
// shown at frame 200, Save is pressed at 245, the ad closed at 285, the picture taken at 300 and
// OK pressed at 325.
void DemoSave::onFrame(Engine& engine, std::int64_t frame, std::int64_t shownFrame, const KeyFrame& keyFrame) {
    if (shownFrame < 0) return;
    if (pressedFrame_ < 0 && frame == shownFrame + kAfterShown) press(engine, frame);
    if (pressedFrame_ < 0) return;
    // The interstitial that a save brings is closed the way a user closes it.
    if (frame == pressedFrame_ + kCloseAdAfter)
        if (Button* close = buttonNamed(engine, "Close", platform::HouseAdNetwork::kInterstitialObject)) {
            // Comes 15 frames before the pop-up's picture, so the ad does not cover it. Without an
            // ad there is no such button and nothing happens.
            close->click();
            say_("closed the interstitial ad that came with the save");
        }
    if (frame == pressedFrame_ + kPopUpShot) keyFrame("06_saved_pop_up");
    if (frame == pressedFrame_ + kCloseAfter)
        if (Button* ok = buttonNamed(engine, app::ColouringControls::kCloseName)) {
            ok->click();
            say_("pressed OK: the saved pop-up closes");
        }
}

void DemoSave::summarise(nlohmann::ordered_json& summary) const {
    // -1 when the run ended before Save was due; the two files below are null when there is none.
    summary["save_frame"] = pressedFrame_;
    summary["saved_file"] = savedFile_.empty() ? nlohmann::json(nullptr) : nlohmann::json(savedFile_.string());
    summary["saved_colouring"] = written_ ? nlohmann::json("saved_colouring.jpg") : nlohmann::json(nullptr);
}

}  // namespace pagepop::demo

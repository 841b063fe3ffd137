#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/core/Engine.hpp"
#include "engine/core/Settings.hpp"

namespace pagepop::demo {

// The end of the demo's road: a second and a half after the model appears, Save is
// pressed; the "saved" pop-up bounces in (the interstitial ad that comes with a save is
// closed with its close button a little later) and is closed with its OK button; the
// encrypted file the app saved is decrypted to `out`/saved_colouring.jpg.
class DemoSave {
public:
    using Say = std::function<void(const std::string&)>;
    using KeyFrame = std::function<void(const std::string& name)>;

    DemoSave(std::filesystem::path out, Say say) : out_(std::move(out)), say_(std::move(say)) {}

    // The app's data folder becomes `out`/data, so the run leaves the user's own alone; a
    // run without a pass phrase and salt in the settings or the environment saves with a
    // random pair of its own (never shown).
    void prepare(engine::Settings& settings) const;

    // Called after each rendered frame; `shownFrame` is the frame the model appeared in
    // (< 0 before). `keyFrame` writes the frame just rendered under a name.
    void onFrame(engine::Engine& engine, std::int64_t frame, std::int64_t shownFrame, const KeyFrame& keyFrame);

    // Save was pressed and the decrypted colouring was written.
    [[nodiscard]] bool pressed() const { return pressedFrame_ >= 0; }
    [[nodiscard]] bool written() const { return written_; }
    // Adds "save_frame", "saved_file" and "saved_colouring" to the summary.
    void summarise(nlohmann::ordered_json& summary) const;

    // Frames after the model appears, and after Save was pressed.
    static constexpr std::int64_t kAfterShown = 45;
    static constexpr std::int64_t kCloseAdAfter = 40;
    static constexpr std::int64_t kPopUpShot = 55;
    static constexpr std::int64_t kCloseAfter = 80;

private:
    void press(engine::Engine& engine, std::int64_t frame);

    std::filesystem::path out_;
    Say say_;
    std::int64_t pressedFrame_ = -1;
    std::filesystem::path savedFile_;
    bool written_ = false;
};

}  // namespace pagepop::demo

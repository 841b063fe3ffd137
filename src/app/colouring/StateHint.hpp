#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Component.hpp"
#include "engine/core/Handle.hpp"
#include "engine/render/Texture.hpp"
#include "engine/ui/TextLabel.hpp"
#include "engine/ui/UiGroup.hpp"
#include "engine/ui/UiImage.hpp"

namespace pagepop::app {

class SwitchTexture;

// The line under the AR view that says what the colouring capture waits for: a text while
// no page is tracked, another while a page is tracked but not wholly in view (the red
// frame), a third with a ring that fills over the confirmation (the green frame); hidden
// once the result shows, and back on a reset. The bar fades in and out. Of several pages
// it follows the one furthest along.
class StateHint : public engine::Component {
public:
    enum class State { Searching, Scanning, Confirming, Shown };

    // ---- scene configuration ----
    std::vector<engine::Handle<SwitchTexture>> pages;
    // The bar (faded through its UiGroup, inactive while hidden), its text and its ring.
    engine::ObjectHandle bar;
    engine::Handle<engine::TextLabel> label;
    engine::Handle<engine::UiImage> ring;
    std::string searchingText = "Point the camera at your page";
    std::string scanningText = "Fit the whole page on the screen";
    std::string confirmingText = "Hold still\u2026";
    // Seconds of the bar's fade in or out.
    float fadeSeconds = 0.25f;
    // Space the ring takes at the bar's left while it shows, pixels.
    float ringSpace = 64.0f;

    [[nodiscard]] State state() const { return state_; }
    // Share of the confirmation the ring shows filled, 0 .. 1.
    [[nodiscard]] float progress() const { return progress_; }

    // The ring as `size` x `size` RGBA pixels: a faint track and, from the top clockwise,
    // `share` of it filled.
    static void drawRing(engine::Texture& texture, float share);

protected:
    void onStart() override;
    void onUpdate() override;

private:
    [[nodiscard]] State pageState(const SwitchTexture& st) const;
    void show(State state);
    void setBarAlpha(float alpha);

    State state_ = State::Searching;
    float progress_ = 0.0f;
    float alpha_ = 0.0f;
    int drawnStep_ = -1;
    std::shared_ptr<engine::Texture> ringTexture_;
};

}  // namespace pagepop::app

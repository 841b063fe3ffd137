/*
 * Each update polls the pages, takes the state of the one furthest along and changes the text and
 * ring only when it differs from the stored state. The bar's alpha then steps toward shown or
 * hidden, and its object is switched off at zero. During a confirmation the ring texture is
 * repainted in coarse steps. onStart has to run first, as it creates that texture and sets the
 * first text.
 */
#include "app/colouring/StateHint.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/colouring/ImageTrackableBehaviour.hpp"
#include "app/colouring/SwitchTexture.hpp"
#include "engine/core/SceneObject.hpp"
#include "engine/core/Time.hpp"
#include "engine/ui/RectTransform.hpp"

namespace pagepop::app {

using namespace pagepop::engine;
namespace {

constexpr int kRingPixels = 96;
// One step is 3 degrees; a frame that stays within the same step repaints nothing.
constexpr int kRingSteps = 120;  // redraws over a whole ring

}  // namespace

void StateHint::drawRing(Texture& texture, float share) {
    const int n = texture.width();
    const float c = (static_cast<float>(n) - 1.0f) / 2.0f;
    // For 96 pixels the band runs from radius 33.48 to 46.5, which leaves room inside the texture
    // for the soft outer edge.
    const float outer = static_cast<float>(n) / 2.0f - 1.5f, inner = outer * 0.72f;
    const float filled = std::clamp(share, 0.0f, 1.0f) * 2.0f * std::numbers::pi_v<float>;
    auto px = texture.mutablePixels();
    for (int y = 0; y < texture.height(); ++y)
        for (int x = 0; x < n; ++x) {
            const float dx = static_cast<float>(x) - c, dy = static_cast<float>(y) - c;  // y up: row 0 is the bottom
            const float r = std::hypot(dx, dy);
            // Soft edges: a pixel's coverage of the band, one pixel wide at each edge.
            const float cover = std::clamp(std::min(outer - r, r - inner) + 0.5f, 0.0f, 1.0f);
            float angle = std::atan2(dx, dy);  // 0 at the top, growing clockwise
            // atan2 returns -pi to pi, so the left half comes out negative: a pixel straight to
            // the left turns from -90 into 270 degrees.
            if (angle < 0) angle += 2.0f * std::numbers::pi_v<float>;
            const bool on = angle <= filled;
            const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(n) + static_cast<std::size_t>(x)) * 4;
            px[i + 0] = on ? 120 : 255;
            px[i + 1] = on ? 230 : 255;
            px[i + 2] = on ? 120 : 255;
            px[i + 3] = static_cast<std::uint8_t>(std::lround(cover * (on ? 255.0f : 70.0f)));
        }
    texture.apply();
}

void StateHint::onStart() {
    ringTexture_ = std::make_shared<Texture>(kRingPixels, kRingPixels, TextureFormat::RGBA32);
    if (UiImage* image = ring.get()) image->setSprite(Sprite::whole(ringTexture_));
    // `state_` already starts as Searching, so onUpdate would see no change and leave this first
    // text unset; hence the direct call.
    show(State::Searching);
    alpha_ = 1.0f;
    setBarAlpha(alpha_);
}

// Tested from the furthest state back, so a shown result wins over a running capture. A page whose
// trackable is gone counts as Searching.
StateHint::State StateHint::pageState(const SwitchTexture& st) const {
    if (st.isShow) return State::Shown;
    if (st.isCapture) return State::Confirming;
    const ImageTrackableBehaviour* t = st.trackable.get();
    return t && t->isFound ? State::Scanning : State::Searching;
}

void StateHint::onUpdate() {
    // The page furthest along names the state; a scene with no page has nothing to wait for.
    State next = State::Searching;
    float share = 0.0f;
    bool any = false;
    for (const auto& h : pages) {
        const SwitchTexture* st = h.get();
        if (!st) continue;
        const State s = pageState(*st);
        // The enum's order is the ranking, so its values must stay in order of progress. On a tie
        // the earlier page in `pages` keeps its share.
        if (!any || static_cast<int>(s) > static_cast<int>(next)) {
            next = s;
            share = st->isReady ? st->delay / SwitchTexture::kConfirmSeconds : 0.0f;
        }
        any = true;
    }
    if (!any) next = State::Shown;
    progress_ = std::clamp(share, 0.0f, 1.0f);
    if (next != state_) show(next);

    const float target = state_ == State::Shown ? 0.0f : 1.0f;
    // With a fade of 0.25 s and a frame of 0.05 s the step is 0.2, five frames in all; a fade time
    // of zero or less jumps at once.
    const float step = fadeSeconds > 0 ? Time::deltaTime() / fadeSeconds : 1.0f;
    // min and max stop exactly at the target, so a fade out ends on 0 and the test below can
    // switch the bar off.
    alpha_ = alpha_ < target ? std::min(target, alpha_ + step) : std::max(target, alpha_ - step);
    setBarAlpha(alpha_);
    if (SceneObject* b = bar.get()) b->setActive(alpha_ > 0.0f);

    if (state_ == State::Confirming && ringTexture_) {
        // Rounded down to a whole step: a progress of 0.333 gives step 39, drawn as a share of
        // 0.325.
        const int stepNow = static_cast<int>(std::floor(progress_ * kRingSteps));
        if (stepNow != drawnStep_) {
            drawRing(*ringTexture_, static_cast<float>(stepNow) / kRingSteps);
            drawnStep_ = stepNow;
        }
    }
}

void StateHint::show(State state) {
    state_ = state;
    const bool confirming = state == State::Confirming;
    if (TextLabel* l = label.get()) {
        if (state == State::Searching) l->setText(searchingText);
        if (state == State::Scanning) l->setText(scanningText);
        if (confirming) l->setText(confirmingText);
        // The ring takes the bar's left; the text keeps the rest.
        RectTransform& rect = RectTransform::of(l->object());
        rect.setSizeDelta({confirming ? -ringSpace : 0.0f, 0.0f});
        rect.setAnchoredPosition({confirming ? ringSpace / 2.0f : 0.0f, 0.0f});
    }
    if (UiImage* image = ring.get()) image->object().setActive(confirming);
    // Clears the fill left by an earlier confirmation. `drawnStep_` is set to match the empty
    // ring, so onUpdate does not paint step 0 again.
    if (confirming && ringTexture_) {
        drawRing(*ringTexture_, 0.0f);
        drawnStep_ = 0;
    }
}

void StateHint::setBarAlpha(float alpha) {
    if (SceneObject* b = bar.get())
        if (auto* group = b->getComponent<UiGroup>()) group->setAlpha(alpha);
}

}  // namespace pagepop::app

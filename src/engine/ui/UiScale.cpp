/*
 * Derives the factor between UI units and screen pixels from one shared reference size and the
 * current screen.
 */
#include "engine/ui/UiScale.hpp"

#include <algorithm>
#include <stdexcept>

#include "engine/render/Screen.hpp"

namespace pagepop::engine {

void UiScale::setReference(Vec2 size) {
    if (size == Vec2{}) {
        reference_ = {};
        return;
    }
    // Written as a negation so that NaN is refused too.
    if (!(size.x > 0 && size.y > 0)) throw std::invalid_argument("a UI reference size must be positive");
    reference_ = size;
}

float UiScale::factorFor(Vec2 screen) {
    if (reference_ == Vec2{} || !(screen.x > 0 && screen.y > 0)) return 1.0f;
    // Reference 1000 x 500 on a 1500 x 1500 screen: ratios 1.5 and 3, factor 1.5, canvas 1000 x
    // 1000.
    return std::min(screen.x / reference_.x, screen.y / reference_.y);
}

float UiScale::factor() {
    return factorFor({static_cast<float>(Screen::width()), static_cast<float>(Screen::height())});
}

Vec2 UiScale::canvasSize() {
    const Vec2 screen{static_cast<float>(Screen::width()), static_cast<float>(Screen::height())};
    const float f = factorFor(screen);
    return {screen.x / f, screen.y / f};
}

}  // namespace pagepop::engine

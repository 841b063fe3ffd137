#pragma once
#include <string>

namespace pagepop::platform {

// Size of an ad in screen pixels.
struct AdSize {
    int width = 0;
    int height = 0;
    bool operator==(const AdSize&) const = default;
};

// The standard banner, 320 x 50.
inline constexpr AdSize kBannerSize{320, 50};

// Where a banner sits on the screen.
enum class AdPosition { Top, Bottom };

// The options of one ad load. Nothing is targeted, so the defaults are all there is.
struct AdRequest {
    [[nodiscard]] static AdRequest defaults() { return {}; }
};

// Event data of a failed load: the network's own message.
struct AdFailedToLoadEventArgs {
    std::string Message;
};

// Event data of the opened and closed events (nothing to say).
struct AdEventArgs {};

}  // namespace pagepop::platform

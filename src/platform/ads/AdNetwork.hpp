#pragma once
#include <functional>
#include <memory>
#include <string>

#include "engine/core/Handle.hpp"
#include "engine/ui/UiGroup.hpp"
#include "platform/ads/BannerView.hpp"
#include "platform/ads/InterstitialAd.hpp"

namespace pagepop::platform {

// An advertising SDK: initialisation, banners and interstitials. The app uses the one set
// at start-up with setCurrent(); without one, the house-ad network from the settings
// (HouseAdNetwork) is made on first use. Main thread only.
class AdNetwork {
public:
    using InitComplete = std::function<void()>;

    virtual ~AdNetwork() = default;

    // Starts the SDK; `done` is called on the main thread once it is ready (may be empty).
    virtual void Initialize(InitComplete done) = 0;
    [[nodiscard]] virtual std::unique_ptr<BannerView> createBanner(const std::string& unitId, AdSize size,
                                                                   AdPosition position) = 0;
    [[nodiscard]] virtual std::unique_ptr<InterstitialAd> createInterstitial(const std::string& unitId) = 0;
    // The UI group that holds the ads, for a network that draws them into the engine's
    // frame: whoever reads the screen (the colouring capture) hides it meanwhile, as a
    // phone's native ad views are never part of the read. None for native views.
    [[nodiscard]] virtual engine::Handle<engine::UiGroup> screenLayer() { return {}; }

    [[nodiscard]] static AdNetwork& current();
    // Replaces the current network (null: back to the default on next use). Ads made by the
    // previous one must be gone first.
    static void setCurrent(std::unique_ptr<AdNetwork> network);
};

}  // namespace pagepop::platform

#pragma once
#include <memory>
#include <string>

#include "engine/core/Component.hpp"
#include "platform/ads/BannerView.hpp"

namespace pagepop::app {

// Loads and shows a 320 x 50 banner at the top of the screen, before the first frame when
// autoStart is on, or when ShowBannerAd is called (a control can be bound to it).
class MyAdBanner : public engine::Component {
public:
    // ---- scene configuration and state, in this order ----
    bool autoStart = false;
    std::string androidAdUnitId;
    std::string iOSAdUnitId;
    // The banner made last; the one before it is destroyed when a new one is made.
    std::unique_ptr<platform::BannerView> bannerAd;

    // Creates, loads and shows a new banner with the unit for this platform and build.
    void ShowBannerAd();
    void HandleOnAdFailedToLoad(platform::BannerView& sender, const platform::AdFailedToLoadEventArgs& args);

protected:
    void onCreate() override;
    void onStart() override;
    void onDestroy() override;
};

}  // namespace pagepop::app

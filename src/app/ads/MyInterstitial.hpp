#pragma once
#include <functional>
#include <memory>
#include <string>

#include "engine/core/Component.hpp"
#include "platform/ads/InterstitialAd.hpp"

namespace pagepop::app {

// Loads a full-screen interstitial and shows it as soon as it has loaded: the show routine
// waits frame by frame until the current interstitial is loaded (also after a failed
// load; nothing is retried). Before the first frame when autoStart is on, else when
// LoadInterstitialAd is called. Its callbacks tell other code when it opens, closes or
// fails to load.
class MyInterstitial : public engine::Component {
public:
    // ---- scene configuration and state, in this order ----
    bool autoStart = false;
    std::string androidAdUnitId;
    std::string iOSAdUnitId;
    std::function<void()> onAdOpen;
    std::function<void()> onAdClosed;
    std::function<void()> onAdFailed;
    // The interstitial made last; the one before it is destroyed when a new one is made.
    std::unique_ptr<platform::InterstitialAd> interstitialAd;

    // Creates and loads a new interstitial, then starts the show routine.
    void LoadInterstitialAd();
    // Starts the show routine again: shows the current interstitial once it is loaded.
    void ShowInterstitialAd();

    void HandleOnAdFailedToLoad(platform::InterstitialAd& sender, const platform::AdFailedToLoadEventArgs& args);
    void HandleOnAdOpened(platform::InterstitialAd& sender, const platform::AdEventArgs& args);
    void HandleOnAdClosed(platform::InterstitialAd& sender, const platform::AdEventArgs& args);

protected:
    void onCreate() override;
    void onStart() override;
    void onDestroy() override;

private:
    engine::Routine showRoutine();
};

}  // namespace pagepop::app

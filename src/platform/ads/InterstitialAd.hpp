#pragma once
#include <string>

#include "engine/core/Event.hpp"
#include "platform/ads/AdTypes.hpp"

namespace pagepop::platform {

// A full-screen ad of an ad network, made by AdNetwork::createInterstitial: loads
// asynchronously, is shown on request once loaded, and closes when the user closes it. An
// interstitial shows once; after it closed it reads as not loaded. Events are raised on
// the main thread, never after Destroy() or the object's end. Main thread only.
class InterstitialAd {
public:
    virtual ~InterstitialAd() = default;
    InterstitialAd(const InterstitialAd&) = delete;
    InterstitialAd& operator=(const InterstitialAd&) = delete;

    virtual void LoadAd(const AdRequest& request) = 0;
    [[nodiscard]] virtual bool IsLoaded() const = 0;
    // Shows it when loaded (raising OnAdOpening); does nothing otherwise.
    virtual void Show() = 0;
    // Takes it off the screen without a closed event and ends its events.
    virtual void Destroy() = 0;
    [[nodiscard]] virtual bool isShowing() const = 0;

    [[nodiscard]] const std::string& unitId() const { return unitId_; }

    engine::Event<InterstitialAd&, const AdEventArgs&> OnAdLoaded;
    engine::Event<InterstitialAd&, const AdFailedToLoadEventArgs&> OnAdFailedToLoad;
    engine::Event<InterstitialAd&, const AdEventArgs&> OnAdOpening;
    engine::Event<InterstitialAd&, const AdEventArgs&> OnAdClosed;

protected:
    explicit InterstitialAd(std::string unitId) : unitId_(std::move(unitId)) {}

private:
    std::string unitId_;
};

}  // namespace pagepop::platform

#pragma once
#include <string>

#include "engine/core/Event.hpp"
#include "platform/ads/AdTypes.hpp"

namespace pagepop::platform {

// A banner of an ad network, made by AdNetwork::createBanner. It loads asynchronously and
// shows itself once loaded. Events are raised on the main thread, never after destroy()
// or the banner's end. Main thread only.
class BannerView {
public:
    virtual ~BannerView() = default;
    BannerView(const BannerView&) = delete;
    BannerView& operator=(const BannerView&) = delete;

    virtual void LoadAd(const AdRequest& request) = 0;
    // Takes the banner off the screen and ends its events; the object may then go.
    virtual void Destroy() = 0;
    [[nodiscard]] virtual bool isShowing() const = 0;

    [[nodiscard]] const std::string& unitId() const { return unitId_; }
    [[nodiscard]] AdSize size() const { return size_; }
    [[nodiscard]] AdPosition position() const { return position_; }

    engine::Event<BannerView&> OnBannerAdLoaded;
    engine::Event<BannerView&, const AdFailedToLoadEventArgs&> OnBannerAdLoadFailed;

protected:
    BannerView(std::string unitId, AdSize size, AdPosition position)
        : unitId_(std::move(unitId)), size_(size), position_(position) {}

private:
    std::string unitId_;
    AdSize size_;
    AdPosition position_;
};

}  // namespace pagepop::platform

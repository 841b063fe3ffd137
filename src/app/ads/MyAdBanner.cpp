/*
 * Keeps at most one banner, made by the current ad network. ShowBannerAd, reached from onStart or
 * as a registered operation, destroys the old banner before creating and loading the next, and
 * onDestroy removes the last one. A failed load is only logged.
 */
#include "app/ads/MyAdBanner.hpp"

#include "app/ads/TestAdUnitIds.hpp"
#include "engine/core/Log.hpp"
#include "platform/ads/AdNetwork.hpp"

namespace pagepop::app {

using namespace pagepop::engine;

void MyAdBanner::onCreate() { registerOperation("ShowBannerAd", [this] { ShowBannerAd(); }); }

void MyAdBanner::onStart() {
    if (autoStart) ShowBannerAd();
}

void MyAdBanner::ShowBannerAd() {
    const std::string unit = TestAdUnitIds::choose(TestAdUnitIds::bannerAdAndroid, androidAdUnitId, iOSAdUnitId);
    // A banner left behind would stay on the screen with nothing able to remove it.
    if (bannerAd) bannerAd->Destroy();
    bannerAd = platform::AdNetwork::current().createBanner(unit, platform::kBannerSize, platform::AdPosition::Top);
    bannerAd->LoadAd(platform::AdRequest::defaults());
    // The banner's event can come after this component has gone, so the lambda checks the handle
    // before it uses this.
    const Handle<Component> self = handle();
    bannerAd->OnBannerAdLoadFailed.subscribe([this, self](platform::BannerView& sender, const platform::AdFailedToLoadEventArgs& args) {
        if (self) HandleOnAdFailedToLoad(sender, args);
    });
}

void MyAdBanner::HandleOnAdFailedToLoad(platform::BannerView&, const platform::AdFailedToLoadEventArgs& args) {
    Log::info("HandleFailedToReceiveAd event received with message: " + args.Message);
}

// Destroy takes the banner off the screen before its object is released.
void MyAdBanner::onDestroy() {
    if (bannerAd) bannerAd->Destroy();
    bannerAd.reset();
}

}  // namespace pagepop::app

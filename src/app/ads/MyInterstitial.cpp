/*
 * Loads a full-screen ad and shows it as soon as it is ready. Loading replaces the held ad,
 * subscribes to its events and starts a routine that checks once per frame until the ad can be
 * shown. The event handlers log and pass the news on to optional callbacks. All routines share the
 * one interstitialAd, which they read afresh on every pass.
 */
#include "app/ads/MyInterstitial.hpp"

#include "app/ads/TestAdUnitIds.hpp"
#include "engine/core/Log.hpp"
#include "engine/core/Routine.hpp"
#include "platform/ads/AdNetwork.hpp"

namespace pagepop::app {

using namespace pagepop::engine;

using platform::AdEventArgs;
using platform::AdFailedToLoadEventArgs;
using platform::InterstitialAd;

void MyInterstitial::onCreate() {
    registerOperation("LoadInterstitialAd", [this] { LoadInterstitialAd(); });
    registerOperation("ShowInterstitialAd", [this] { ShowInterstitialAd(); });
}

void MyInterstitial::onStart() {
    if (autoStart) LoadInterstitialAd();
}

// Destroys the ad held before, so only the newest stays in use. Loading also leads to showing: no
// separate call to ShowInterstitialAd is needed.
void MyInterstitial::LoadInterstitialAd() {
    const std::string unit = TestAdUnitIds::choose(TestAdUnitIds::interstitialAdAndroid, androidAdUnitId, iOSAdUnitId);
    if (interstitialAd) interstitialAd->Destroy();
    interstitialAd = platform::AdNetwork::current().createInterstitial(unit);
    interstitialAd->LoadAd(platform::AdRequest::defaults());
    // The handle tells the three lambdas whether this component still exists; without that check a
    // late event would use a dangling this.
    const Handle<Component> self = handle();
    interstitialAd->OnAdFailedToLoad.subscribe([this, self](InterstitialAd& s, const AdFailedToLoadEventArgs& a) {
        if (self) HandleOnAdFailedToLoad(s, a);
    });
    interstitialAd->OnAdOpening.subscribe([this, self](InterstitialAd& s, const AdEventArgs& a) {
        if (self) HandleOnAdOpened(s, a);
    });
    interstitialAd->OnAdClosed.subscribe([this, self](InterstitialAd& s, const AdEventArgs& a) {
        if (self) HandleOnAdClosed(s, a);
    });
    startRoutine(showRoutine());
}

// Without an ad the routine ends at once, so showing before any load does nothing and starts no
// load.
void MyInterstitial::ShowInterstitialAd() { startRoutine(showRoutine()); }

Routine MyInterstitial::showRoutine() {
    if (!interstitialAd) co_return;
    for (;;) {
        // The current one each time round: a newer load replaces what this routine waits for.
        if (!interstitialAd) co_return;
        if (interstitialAd->IsLoaded()) {
            interstitialAd->Show();
            co_return;
        }
        // Gives control back to the engine until the next frame, so waiting for the ad does not
        // block the main loop.
        co_await nextFrame();
    }
}

// The callback may be unset, in which case the failure is only logged; the opened and closed
// handlers work the same way.
void MyInterstitial::HandleOnAdFailedToLoad(InterstitialAd&, const AdFailedToLoadEventArgs& args) {
    Log::info("HandleFailedToReceiveAd event received with message: " + args.Message);
    if (onAdFailed) onAdFailed();
}

void MyInterstitial::HandleOnAdOpened(InterstitialAd&, const AdEventArgs&) {
    Log::info("HandleAdOpened event received");
    if (onAdOpen) onAdOpen();
}

void MyInterstitial::HandleOnAdClosed(InterstitialAd&, const AdEventArgs&) {
    Log::info("HandleAdClosed event received");
    if (onAdClosed) onAdClosed();
}

// Routines are stopped first, so none can resume and reach for the ad while it is being destroyed.
void MyInterstitial::onDestroy() {
    stopAllRoutines();
    if (interstitialAd) interstitialAd->Destroy();
    interstitialAd.reset();
}

}  // namespace pagepop::app

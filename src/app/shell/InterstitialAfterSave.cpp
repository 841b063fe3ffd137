/*
 * Subscribes to the colouring manager's save event and asks for an interstitial on each save,
 * until the component is destroyed.
 */
#include "app/shell/InterstitialAfterSave.hpp"

#include "app/colouring/ColoringManager.hpp"
#include "engine/core/Engine.hpp"

namespace pagepop::app {

using namespace pagepop::engine;

void InterstitialAfterSave::onStart() {
    if (!manager) manager = engine().findObjectOfType<ColoringManager>(true);
    ColoringManager* m = manager.get();
    if (!m) return;  // a scene without saving shows none
    const Handle<Component> self = handle();
    // Both handles are checked at the time of the save, since either component may be gone by
    // then.
    token_ = m->onSaved.subscribe([this, self](const std::filesystem::path&) {
        if (!self) return;
        if (MyInterstitial* i = interstitial.get()) i->LoadInterstitialAd();
    });
    // Kept apart from the public `manager`, which may be reassigned; the token belongs to this
    // one.
    subscribed_ = m;
}

void InterstitialAfterSave::onDestroy() {
    if (ColoringManager* m = subscribed_.get()) m->onSaved.unsubscribe(token_);
}

}  // namespace pagepop::app

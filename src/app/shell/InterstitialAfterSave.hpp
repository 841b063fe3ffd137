#pragma once
#include "app/ads/MyInterstitial.hpp"
#include "engine/core/Component.hpp"
#include "engine/core/Event.hpp"
#include "engine/core/Handle.hpp"

namespace pagepop::app {

class ColoringManager;

// Loads (and so shows, once loaded) an interstitial after each save of the colouring
// manager: the one set, else the first found in the loaded scenes before the first frame.
class InterstitialAfterSave : public engine::Component {
public:
    engine::Handle<MyInterstitial> interstitial;
    engine::Handle<ColoringManager> manager;

protected:
    void onStart() override;
    void onDestroy() override;

private:
    engine::EventToken token_;
    engine::Handle<ColoringManager> subscribed_;
};

}  // namespace pagepop::app

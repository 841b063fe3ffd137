/*
 * Reads the ads section of a scene file and puts the matching ad objects into the scene. fromJson
 * checks the keys and fills a plain spec; build later turns that spec into objects and copies the
 * unit ids onto their components. An absent key and an empty object differ: no "banner" means no
 * banner, while "banner": {} makes one with auto start off and empty ids.
 */
#include "app/shell/AdsSpec.hpp"

#include "app/ads/MyAdBanner.hpp"
#include "app/ads/MyAdInitializer.hpp"
#include "app/ads/MyInterstitial.hpp"
#include "app/colouring/SwitchTexture.hpp"
#include "app/shell/InterstitialAfterSave.hpp"
#include "platform/ads/AdNetwork.hpp"
#include "engine/core/Scene.hpp"
#include "engine/core/SceneObject.hpp"

namespace pagepop::app {

using namespace pagepop::engine;
namespace {

using nlohmann::json;

// Both ad kinds share this reader. withAutoStart only widens the list of accepted keys, so
// autoStart under the interstitial counts as an unknown key.
AdsSpec::Unit unit(const JsonFields& r, const json& v, const std::string& field, bool withAutoStart) {
    if (!v.is_object()) r.fail(field, "must be an object");
    if (withAutoStart)
        r.onlyKeys(v, field, {"autoStart", "androidAdUnitId", "iOSAdUnitId"});
    else
        r.onlyKeys(v, field, {"androidAdUnitId", "iOSAdUnitId"});
    AdsSpec::Unit u;
    if (const auto a = v.find("autoStart"); a != v.end()) u.autoStart = r.boolean(*a, JsonFields::join(field, "autoStart"));
    if (const auto a = v.find("androidAdUnitId"); a != v.end()) u.androidAdUnitId = r.text(*a, JsonFields::join(field, "androidAdUnitId"));
    if (const auto a = v.find("iOSAdUnitId"); a != v.end()) u.iOSAdUnitId = r.text(*a, JsonFields::join(field, "iOSAdUnitId"));
    return u;
}

}  // namespace

AdsSpec AdsSpec::fromJson(const JsonFields& r, const json& v, const std::string& field) {
    if (!v.is_object()) r.fail(field, "must be an object");
    r.onlyKeys(v, field, {"initialize", "banner", "interstitialAfterSave"});
    AdsSpec spec;
    if (const auto i = v.find("initialize"); i != v.end()) spec.initialize = r.boolean(*i, JsonFields::join(field, "initialize"));
    if (const auto b = v.find("banner"); b != v.end()) spec.banner = unit(r, *b, JsonFields::join(field, "banner"), true);
    if (const auto b = v.find("interstitialAfterSave"); b != v.end())
        spec.interstitialAfterSave = unit(r, *b, JsonFields::join(field, "interstitialAfterSave"), false);
    return spec;
}

// Finds the SwitchTexture components that exist at this moment, so the scene's own objects must be
// there first. A second call would make the ad objects again and add the layer to each hideUI list
// twice.
void AdsSpec::build(Scene& scene) const {
    if (!initialize && !banner && !interstitialAfterSave) return;
    // Captures read the screen without the ads, as on a phone whose ads are native views.
    if (const Handle<UiGroup> layer = platform::AdNetwork::current().screenLayer())
        for (SwitchTexture* st : scene.findObjectsOfType<SwitchTexture>(true)) st->hideUI.push_back(layer);
    if (initialize) scene.createObject("Ads").addComponent<MyAdInitializer>();
    if (banner) {
        auto& b = scene.createObject("AdBanner").addComponent<MyAdBanner>();
        b.autoStart = banner->autoStart;
        b.androidAdUnitId = banner->androidAdUnitId;
        b.iOSAdUnitId = banner->iOSAdUnitId;
    }
    if (interstitialAfterSave) {
        SceneObject& o = scene.createObject("AdInterstitial");
        auto& i = o.addComponent<MyInterstitial>();
        i.androidAdUnitId = interstitialAfterSave->androidAdUnitId;
        i.iOSAdUnitId = interstitialAfterSave->iOSAdUnitId;
        // Both components sit on the same object, so the pointer joins parts of one whole.
        o.addComponent<InterstitialAfterSave>().interstitial = &i;
    }
}

}  // namespace pagepop::app

#pragma once
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/core/JsonFields.hpp"

namespace pagepop::engine {
class Scene;
}  // namespace pagepop::engine

namespace pagepop::app {

// The ads of a scene, from the scene file's "ads" object:
//   "initialize": true                                   (MyAdInitializer)
//   "banner": {"autoStart": true, "androidAdUnitId": "...", "iOSAdUnitId": "..."}   (MyAdBanner)
//   "interstitialAfterSave": {"androidAdUnitId": "...", "iOSAdUnitId": "..."}
//       (MyInterstitial, loaded and shown after each save of the scene's ColoringManager)
// Every key is optional; a missing one means that object is not made.
struct AdsSpec {
    struct Unit {
        bool autoStart = false;
        std::string androidAdUnitId;
        std::string iOSAdUnitId;
    };
    bool initialize = false;
    std::optional<Unit> banner;
    std::optional<Unit> interstitialAfterSave;

    // Throws std::runtime_error naming the field.
    [[nodiscard]] static AdsSpec fromJson(const engine::JsonFields& r, const nlohmann::json& value, const std::string& field);

    // Makes the objects "Ads" (initializer), "AdBanner" and "AdInterstitial", and adds the
    // ad network's screen layer (if it draws into the frame) to every colouring capture's
    // hidden UI of the scene.
    void build(engine::Scene& scene) const;
};

}  // namespace pagepop::app

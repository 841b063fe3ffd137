#pragma once
#include <string>
#include <string_view>

#include "engine/core/AppInfo.hpp"

namespace pagepop::app {

// The ad network's published test units, requested by development builds on Android.
struct TestAdUnitIds {
    static constexpr std::string_view bannerAdAndroid = "ca-app-pub-3940256099942544/6300978111";
    static constexpr std::string_view interstitialAdAndroid = "ca-app-pub-3940256099942544/1033173712";

    // The unit an ad requests: Android development builds the test unit, Android release
    // builds `androidUnit`, iOS `iOSUnit`, any other platform "unexpected_platform".
    [[nodiscard]] static std::string choose(engine::Platform platform, bool developmentBuild, std::string_view testUnit,
                                            const std::string& androidUnit, const std::string& iOSUnit);
    // The same with the platform and build flag of the app facts.
    [[nodiscard]] static std::string choose(std::string_view testUnit, const std::string& androidUnit,
                                            const std::string& iOSUnit);
};

}  // namespace pagepop::app

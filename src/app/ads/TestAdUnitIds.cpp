/*
 * Picks the ad unit id to request from the platform and build kind, which the short overload takes
 * from AppInfo.
 */
#include "app/ads/TestAdUnitIds.hpp"

namespace pagepop::app {

using namespace pagepop::engine;

std::string TestAdUnitIds::choose(Platform platform, bool developmentBuild, std::string_view testUnit,
                                  const std::string& androidUnit, const std::string& iOSUnit) {
    switch (platform) {
        // Without the explicit std::string the conditional would yield a string_view, which does
        // not convert implicitly to the returned string.
        case Platform::Android: return developmentBuild ? std::string(testUnit) : androidUnit;
        case Platform::IOS: return iOSUnit;
        default: return "unexpected_platform";
    }
}

std::string TestAdUnitIds::choose(std::string_view testUnit, const std::string& androidUnit, const std::string& iOSUnit) {
    return choose(AppInfo::platform(), AppInfo::isDevelopmentBuild(), testUnit, androidUnit, iOSUnit);
}

}  // namespace pagepop::app

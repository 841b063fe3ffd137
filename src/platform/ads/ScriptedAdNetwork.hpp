#pragma once
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ads/AdNetwork.hpp"

namespace pagepop::platform {

// An ad network for tests. Each load is answered as the script for its kind says: it
// succeeds or fails (delivered at the start of the next frame, like a real network's
// callback), never answers, or is held until answerHeld() (which any thread may call).
// A shown interstitial stays open until closeShown(). It records what was asked of it and
// counts the ads alive, so a test can tell that nothing was left behind.
class ScriptedAdNetwork : public AdNetwork {
public:
    enum class Answer { Succeed, Fail, Never, Hold };
    struct Script {
        Answer answer = Answer::Succeed;
        std::string failMessage = "No fill";
    };
    enum class Kind { Banner, Interstitial };
    struct Load {
        Kind kind;
        std::string unitId;
    };

    ScriptedAdNetwork();
    ~ScriptedAdNetwork() override;

    // How the next loads of each kind are answered (read when a load starts).
    Script banners;
    Script interstitials;

    void Initialize(InitComplete done) override;
    [[nodiscard]] std::unique_ptr<BannerView> createBanner(const std::string& unitId, AdSize size,
                                                           AdPosition position) override;
    [[nodiscard]] std::unique_ptr<InterstitialAd> createInterstitial(const std::string& unitId) override;

    // Answers every held load (any thread); the answers arrive at the start of the next frame.
    void answerHeld(bool success, const std::string& failMessage = "No fill");
    // The user closes the interstitial on the screen; false when none is showing.
    bool closeShown();

    [[nodiscard]] int initializeCalls() const;
    [[nodiscard]] std::vector<Load> loads() const;
    // Banners and interstitials made and not yet destroyed (the objects, not Destroy()).
    [[nodiscard]] std::size_t liveAds() const;
    // Loads that were held or never answered and whose ad still lives.
    [[nodiscard]] std::size_t unansweredLoads() const;
    [[nodiscard]] int shows() const;
    [[nodiscard]] bool interstitialShowing() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace pagepop::platform

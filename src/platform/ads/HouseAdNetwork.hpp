#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/ads/AdNetwork.hpp"
#include "platform/ads/HouseAdCreatives.hpp"

namespace pagepop::platform {

// The desktop ad network: house ads from a local folder (see HouseAdCreatives), loaded on
// a worker thread and answered on the main thread. A banner shows its picture in a
// 320 x 50 strip at the top (or bottom) of the screen once loaded; an interstitial covers
// the whole screen when shown and closes with its close button or Escape. A creative's
// click address is shown on it and opened only when the user clicks the picture. The ads'
// UI lives in the engine's kept scene, above the scenes' own UI. Main thread only, but
// for the worker.
class HouseAdNetwork : public AdNetwork {
public:
    // What a click on a creative with an address does; by default the desktop's browser
    // (xdg-open, run without a shell).
    using Opener = std::function<void(const std::string& address)>;

    // `folder` empty: every load fails saying the folder is not set.
    explicit HouseAdNetwork(std::filesystem::path folder);
    // The folder from "ads.houseAdsFolder" (relative to the settings file).
    [[nodiscard]] static std::unique_ptr<HouseAdNetwork> fromSettings();
    // Waits for the load in progress (a file read), drops the rest.
    ~HouseAdNetwork() override;
    HouseAdNetwork(const HouseAdNetwork&) = delete;
    HouseAdNetwork& operator=(const HouseAdNetwork&) = delete;

    void Initialize(InitComplete done) override;
    [[nodiscard]] std::unique_ptr<BannerView> createBanner(const std::string& unitId, AdSize size,
                                                           AdPosition position) override;
    [[nodiscard]] std::unique_ptr<InterstitialAd> createInterstitial(const std::string& unitId) override;
    // "HouseAds" in the current engine's kept scene, full screen, parent of every ad view.
    [[nodiscard]] engine::Handle<engine::UiGroup> screenLayer() override;

    [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }
    void setOpener(Opener opener) { opener_ = std::move(opener); }
    [[nodiscard]] const Opener& opener() const { return opener_; }
    static void openInBrowser(const std::string& address);

    // Object names of the ads' UI.
    static constexpr const char* kLayerObject = "HouseAds";
    static constexpr const char* kBannerObject = "HouseAdBanner";
    static constexpr const char* kInterstitialObject = "HouseAdInterstitial";

    // Runs `job` on the worker (internal to the ads).
    void enqueue(std::function<void()> job);
    // The next turn of `kind`, so repeated loads go round the creatives.
    [[nodiscard]] std::size_t nextTurn(HouseAdCreatives::Kind kind);

private:
    void work();

    std::filesystem::path folder_;
    Opener opener_ = &HouseAdNetwork::openInBrowser;
    std::atomic<std::size_t> turns_[2] = {0, 0};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace pagepop::platform

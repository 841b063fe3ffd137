/*
 * Exercises the banner and interstitial components against a scripted ad network that answers a
 * load at once, later, from another thread or not at all. A component asks the current network for
 * an ad, the answer reaches it during a frame on the main thread, and for an interstitial a
 * routine waits frame by frame until the ad can be shown. Tests therefore set the answer first,
 * run a counted number of frames and then compare loads, shows, live ads and callbacks. The
 * network must outlive the engine, whose components destroy their ads as they go. The last test
 * uses the bundled house ads instead.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "support/LogCapture.hpp"
#include "app/ads/MyAdBanner.hpp"
#include "app/ads/MyAdInitializer.hpp"
#include "app/ads/MyInterstitial.hpp"
#include "app/ads/TestAdUnitIds.hpp"
#include "engine/core/AppInfo.hpp"
#include "engine/core/Engine.hpp"
#include "platform/ads/HouseAdNetwork.hpp"
#include "platform/ads/ScriptedAdNetwork.hpp"

using namespace pagepop;
using namespace pagepop::app;
using namespace pagepop::engine;
using platform::ScriptedAdNetwork;
using Answer = ScriptedAdNetwork::Answer;

namespace {

// An engine with the scripted ad network as the current one, on a pinned platform.
class AdsTest : public ::testing::Test {
protected:
    AdsTest() {
        auto n = std::make_unique<ScriptedAdNetwork>();
        // Ownership moves to AdNetwork on the next line; the raw pointer stays usable until the
        // destructor clears the current network.
        network = n.get();
        platform::AdNetwork::setCurrent(std::move(n));
        pin(Platform::Android, false);
    }
    ~AdsTest() override {
        engine.reset();  // the components destroy their ads before the network goes
        platform::AdNetwork::setCurrent(nullptr);
        AppInfo::unpin();
    }
    // Replaces the platform facts for the whole process until unpin, so a test may pin several
    // platforms in turn.
    static void pin(Platform p, bool development) {
        AppInfo::Facts f;
        f.platform = p;
        f.developmentBuild = development;
        AppInfo::pin(f);
    }
    void frames(int n = 1) {
        for (int i = 0; i < n; ++i) engine->runFrame(1.0f / 60.0f);
    }
    MyInterstitial& interstitial(bool autoStart = true) {
        auto& i = engine->createObject("interstitial").addComponent<MyInterstitial>();
        // Fields set after addComponent still count, because autoStart is only acted on in the
        // component's first frame.
        i.autoStart = autoStart;
        i.androidAdUnitId = "android-interstitial";
        i.iOSAdUnitId = "ios-interstitial";
        i.onAdOpen = [this] { ++opened; };
        i.onAdClosed = [this] { ++closed; };
        i.onAdFailed = [this] {
            ++failed;
            // Remembers the thread of the callback, so tests can prove that failures arrive on the
            // main thread.
            failedOn = std::this_thread::get_id();
        };
        return i;
    }
    MyAdBanner& banner(bool autoStart = true) {
        auto& b = engine->createObject("banner").addComponent<MyAdBanner>();
        b.autoStart = autoStart;
        b.androidAdUnitId = "android-banner";
        b.iOSAdUnitId = "ios-banner";
        return b;
    }

    std::unique_ptr<Engine> engine = std::make_unique<Engine>();
    ScriptedAdNetwork* network = nullptr;
    test::LogCapture log;
    int opened = 0, closed = 0, failed = 0;
    std::thread::id failedOn;
};

}  // namespace

// The build matters on Android alone: development picks the test unit, release the scene's. iOS
// gives its own unit either way, and each desktop platform gives the placeholder.
TEST(TestAdUnitIds, TheUnitComesFromThePlatformAndTheBuild) {
    const struct {
        Platform platform;
        bool development;
        const char* unit;
    } cases[] = {
        {Platform::Android, true, "test"},        {Platform::Android, false, "android"},
        {Platform::IOS, true, "ios"},             {Platform::IOS, false, "ios"},
        {Platform::Linux, true, "unexpected_platform"}, {Platform::Linux, false, "unexpected_platform"},
        {Platform::Windows, false, "unexpected_platform"}, {Platform::MacOS, true, "unexpected_platform"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TestAdUnitIds::choose(c.platform, c.development, "test", "android", "ios"), c.unit)
            << AppInfo::platformName(c.platform) << (c.development ? " development" : " release");
    EXPECT_EQ(TestAdUnitIds::bannerAdAndroid, "ca-app-pub-3940256099942544/6300978111");
    EXPECT_EQ(TestAdUnitIds::interstitialAdAndroid, "ca-app-pub-3940256099942544/1033173712");
}

TEST_F(AdsTest, AndroidDevelopmentBuildsRequestTheTestUnitsWhateverTheSceneSets) {
    const struct {
        Platform platform;
        bool development;
        std::string banner, interstitial;
    } cases[] = {
        {Platform::Android, true, std::string(TestAdUnitIds::bannerAdAndroid), std::string(TestAdUnitIds::interstitialAdAndroid)},
        {Platform::Android, false, "android-banner", "android-interstitial"},
        {Platform::IOS, true, "ios-banner", "ios-interstitial"},
        {Platform::Linux, false, "unexpected_platform", "unexpected_platform"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.banner);
        pin(c.platform, c.development);
        // All rows share one engine and one network, so loads pile up: the third row starts at 4
        // and must end at 6. A retry by a component of an earlier row would break the exact count.
        const std::size_t before = network->loads().size();
        banner();
        interstitial();
        frames();
        const auto loads = network->loads();
        ASSERT_EQ(loads.size(), before + 2);
        // The banner was created first, so its load comes first.
        EXPECT_EQ(loads[before].kind, ScriptedAdNetwork::Kind::Banner);
        EXPECT_EQ(loads[before].unitId, c.banner);
        EXPECT_EQ(loads[before + 1].kind, ScriptedAdNetwork::Kind::Interstitial);
        EXPECT_EQ(loads[before + 1].unitId, c.interstitial);
    }
}

TEST_F(AdsTest, TheInitializerStartsTheSdkBeforeItsFirstFrame) {
    engine->createObject("ads").addComponent<MyAdInitializer>();
    // Adding the component alone starts nothing, and the second frame below must not start the SDK
    // again.
    EXPECT_EQ(network->initializeCalls(), 0);
    frames(2);
    EXPECT_EQ(network->initializeCalls(), 1);
}

TEST_F(AdsTest, AnAutoStartedInterstitialShowsItselfOnceLoaded) {
    MyInterstitial& i = interstitial();
    frames();  // onStart: created, loading, show routine waiting
    ASSERT_TRUE(i.interstitialAd);
    EXPECT_FALSE(i.interstitialAd->isShowing());
    EXPECT_EQ(i.routineCount(), 1u);
    frames();  // the load's answer arrives; the routine shows it
    EXPECT_TRUE(i.interstitialAd->isShowing());
    EXPECT_EQ(network->shows(), 1);
    EXPECT_EQ(i.routineCount(), 0u);
    // The opened event is delivered one frame after the show.
    frames();
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(log.contains(LogKind::Information, "HandleAdOpened event received"));

    ASSERT_TRUE(network->closeShown());
    frames();
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(log.contains(LogKind::Information, "HandleAdClosed event received"));
}

TEST_F(AdsTest, WithoutAutoStartNothingShowsUntilCalled) {
    MyAdBanner& b = banner(false);
    MyInterstitial& i = interstitial(false);
    frames(5);
    EXPECT_TRUE(network->loads().empty());
    EXPECT_FALSE(b.bannerAd);
    EXPECT_FALSE(i.interstitialAd);
    ASSERT_TRUE(b.callOperation("ShowBannerAd"));
    // Loading by hand is enough: the ad appears without a separate call to ShowInterstitialAd.
    i.LoadInterstitialAd();
    frames();
    EXPECT_TRUE(b.bannerAd->isShowing());
    EXPECT_TRUE(i.interstitialAd->isShowing());
}

TEST_F(AdsTest, AfterAFailedLoadTheShowRoutineWaitsFrameByFrame) {
    network->interstitials = {Answer::Fail, "No fill for this unit"};
    MyInterstitial& i = interstitial();
    frames(2);
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(failedOn, std::this_thread::get_id());
    EXPECT_EQ(log.count(LogKind::Information,
                        "HandleFailedToReceiveAd event received with message: No fill for this unit"),
              1u);
    // Half a second of frames shows that waiting is passive: no new load, no show and no error
    // line.
    frames(30);
    EXPECT_EQ(i.routineCount(), 1u);  // still waiting, nothing retried
    EXPECT_EQ(network->loads().size(), 1u);
    EXPECT_EQ(network->shows(), 0);
    EXPECT_EQ(log.count(LogKind::Error), 0u);

    // A fresh load makes a new current interstitial; the waiting routine shows it too.
    network->interstitials = {Answer::Succeed};
    i.LoadInterstitialAd();
    frames();
    EXPECT_EQ(network->shows(), 1);
    EXPECT_EQ(i.routineCount(), 0u);
    EXPECT_EQ(network->liveAds(), 1u);  // the failed one was destroyed when replaced
}

TEST_F(AdsTest, AnAnswerFromAnotherThreadReachesTheComponentOnTheMainThread) {
    network->interstitials = {Answer::Hold};
    MyInterstitial& i = interstitial();
    frames(10);
    EXPECT_EQ(i.routineCount(), 1u);
    // Joining first makes it certain that the answer has been given when `failed` is read, so the
    // 0 below means queued, not late.
    std::thread([this] { network->answerHeld(false, "timed out"); }).join();
    EXPECT_EQ(failed, 0);  // not on the answering thread
    frames();
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(failedOn, std::this_thread::get_id());
    EXPECT_TRUE(log.contains(LogKind::Information, "message: timed out"));
}

TEST_F(AdsTest, AHeldLoadThatSucceedsLaterIsShownInTheFrameItArrives) {
    network->interstitials = {Answer::Hold};
    MyInterstitial& i = interstitial();
    // However long the load is held, the routine keeps waiting; one frame after the answer is
    // enough for the show.
    frames(20);
    EXPECT_FALSE(i.interstitialAd->isShowing());
    network->answerHeld(true);
    frames();
    EXPECT_TRUE(i.interstitialAd->isShowing());
}

TEST_F(AdsTest, ANetworkThatNeverAnswersBlocksNothingAndLeavesNothingBehind) {
    // Unlike Hold, this answer is never given, so only destroying the components can end the
    // loads.
    network->interstitials = {Answer::Never};
    network->banners = {Answer::Never};
    MyInterstitial& i = interstitial();
    banner();
    frames(120);  // frames go on; the routine waits
    EXPECT_EQ(engine->clock().frameCount, 120);
    EXPECT_EQ(i.routineCount(), 1u);
    EXPECT_EQ(network->liveAds(), 2u);
    EXPECT_EQ(network->unansweredLoads(), 2u);

    // The base pointers let both kinds of component go through one loop; their objects are really
    // destroyed in the next frame.
    for (Component* c : std::vector<Component*>{engine->findObjectOfType<MyInterstitial>(), engine->findObjectOfType<MyAdBanner>()})
        c->object().destroy();
    frames();
    EXPECT_EQ(network->liveAds(), 0u);
    EXPECT_EQ(network->unansweredLoads(), 0u);
    // The callbacks must stay silent both while waiting and during the clean-up.
    EXPECT_EQ(opened + closed + failed, 0);
}

TEST_F(AdsTest, AClosedInterstitialIsNotShownAgainUntilAFreshOneHasLoaded) {
    MyInterstitial& i = interstitial();
    frames(3);
    ASSERT_TRUE(network->closeShown());
    frames();
    // The interstitial has been used up by its one show, so this call only starts a routine that
    // waits.
    i.ShowInterstitialAd();
    frames(10);
    EXPECT_EQ(network->shows(), 1);
    EXPECT_EQ(i.routineCount(), 1u);  // waiting for a load that only LoadInterstitialAd makes
    i.LoadInterstitialAd();
    frames();
    EXPECT_EQ(network->shows(), 2);
}

TEST_F(AdsTest, BannerShowsOnceLoadedAndLogsAFailedLoad) {
    MyAdBanner& ok = banner();
    frames(2);
    ASSERT_TRUE(ok.bannerAd);
    EXPECT_TRUE(ok.bannerAd->isShowing());
    EXPECT_EQ(ok.bannerAd->size(), platform::kBannerSize);
    EXPECT_EQ(ok.bannerAd->position(), platform::AdPosition::Top);

    // The new answer applies to loads made from here on; the first banner already has its ad.
    network->banners = {Answer::Fail, "no creative"};
    MyAdBanner& bad = banner();
    frames(2);
    EXPECT_FALSE(bad.bannerAd->isShowing());
    EXPECT_EQ(log.count(LogKind::Information, "HandleFailedToReceiveAd event received with message: no creative"), 1u);
}

TEST_F(AdsTest, ANewBannerReplacesTheOldOneAndDestroyingTheComponentRemovesIt) {
    MyAdBanner& b = banner();
    frames(2);
    // Two replacements in the same frame: each call drops the ad before it, including one whose
    // load is still open, so a single live ad remains.
    b.ShowBannerAd();
    b.ShowBannerAd();
    frames(2);
    EXPECT_EQ(network->liveAds(), 1u);
    EXPECT_TRUE(b.bannerAd->isShowing());
    b.object().destroy();
    frames();
    EXPECT_EQ(network->liveAds(), 0u);
}

TEST(HouseAds, AShownBannerAndInterstitialEndCleanlyWithTheEngine) {
    // The bundled creatives, as the app shows them; the engine ends with both on the screen.
    platform::AdNetwork::setCurrent(
        std::make_unique<platform::HouseAdNetwork>(std::filesystem::path(PAGEPOP_SOURCE_DIR) / "assets" / "ads"));
    {
        // The inner block ends the engine, with both ads still showing, before the network is
        // cleared below.
        Engine engine;
        auto& b = engine.createObject("banner").addComponent<MyAdBanner>();
        b.autoStart = true;
        auto& i = engine.createObject("interstitial").addComponent<MyInterstitial>();
        i.autoStart = true;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Both ad pointers are empty until the components have started, so they are tested before
        // isShowing is called. The house network takes real time to load, hence the short sleeps
        // and a limit of 20 seconds instead of a frame count.
        while (!(b.bannerAd && b.bannerAd->isShowing() && i.interstitialAd && i.interstitialAd->isShowing()) &&
               std::chrono::steady_clock::now() < deadline) {
            engine.runFrame(1.0f / 60.0f);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(b.bannerAd->isShowing());
        ASSERT_TRUE(i.interstitialAd->isShowing());
    }
    platform::AdNetwork::setCurrent(nullptr);
}

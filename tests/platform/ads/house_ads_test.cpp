/*
 * Checks ads served from a local folder, first the choice of pictures and click addresses, then
 * the network that loads and shows them. HouseAdCreatives is called directly and answers at once
 * with a creative or an error text. HouseAdNetwork loads on a worker thread and reports through
 * events while frames run, so its tests subscribe, call LoadAd and then run frames until the
 * answer is in. The rig records opened addresses in a list, so no browser starts.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "support/ArFixtures.hpp"
#include "support/LogCapture.hpp"
#include "support/UiTestKit.hpp"
#include "engine/core/Settings.hpp"
#include "engine/input/InputSystem.hpp"
#include "engine/input/ScriptedInput.hpp"
#include "engine/ui/Button.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/UiGroup.hpp"
#include "engine/ui/UiImage.hpp"
#include "engine/ui/UiRaycast.hpp"
#include "platform/ads/HouseAdCreatives.hpp"
#include "platform/ads/HouseAdNetwork.hpp"

using namespace pagepop;
using namespace pagepop::platform;
using namespace pagepop::engine;
using Kind = HouseAdCreatives::Kind;

namespace {

void writeBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
    // Binary mode, since translating line ends would damage picture data on platforms that do so.
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void writeText(const std::filesystem::path& file, const std::string& text) {
    // The unnamed stream is flushed and closed when the statement ends, so callers can read the
    // file back at once.
    std::ofstream(file, std::ios::binary) << text;
}

// A picture w x h of one colour.
Texture picture(int w, int h, Color32 c) {
    Texture t(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) t.setPixel(x, y, c);
    return t;
}

// A house-ads folder: two banners (PNG and JPEG) and an interstitial with a click address.
struct HouseAdsFolder {
    // The body can use dir although it is declared further down: members are initialised before
    // the constructor body runs.
    HouseAdsFolder() {
        writeBytes(dir.path() / "banner-1.png", picture(320, 50, {200, 30, 30, 255}).encodeToPNG());
        writeBytes(dir.path() / "banner-2.jpg", picture(320, 50, {30, 30, 200, 255}).encodeToJPG(90));
        writeBytes(dir.path() / "interstitial-a.png", picture(60, 90, {30, 200, 30, 255}).encodeToPNG());
        // The address file is matched to its picture by the shared name before the extension. The
        // line break at the end is there to be trimmed.
        writeText(dir.path() / "interstitial-a.url", "https://example.org/colouring-books\n");
        writeText(dir.path() / "README.txt", "not an ad");
    }
    test::TempDir dir{"pagepop-ads-"};
};

}  // namespace

TEST(HouseAdCreatives, PicksThePicturesOfAKindInTurn) {
    HouseAdsFolder f;
    test::LogCapture log;
    const auto first = HouseAdCreatives::pick(f.dir.path(), Kind::Banner, 0);
    const auto second = HouseAdCreatives::pick(f.dir.path(), Kind::Banner, 1);
    // The index wraps round the number of usable pictures: with two banners, 0, 1 and 2 give the
    // first, the second and the first again.
    const auto third = HouseAdCreatives::pick(f.dir.path(), Kind::Banner, 2);
    ASSERT_TRUE(first.creative && second.creative && third.creative);
    EXPECT_EQ(first.creative->file.filename(), "banner-1.png");
    EXPECT_EQ(second.creative->file.filename(), "banner-2.jpg");
    EXPECT_EQ(third.creative->file.filename(), "banner-1.png");
    EXPECT_EQ(first.creative->picture.width(), 320);
    // PNG keeps colours exactly, so they can be compared for equality; the JPEG banner's would be
    // only close.
    EXPECT_EQ(first.creative->picture.getPixel(10, 10), (Color32{200, 30, 30, 255}));
    EXPECT_TRUE(first.creative->clickAddress.empty());

    // With a single interstitial, index 7 comes down to 7 mod 1 = 0.
    const auto full = HouseAdCreatives::pick(f.dir.path(), Kind::Interstitial, 7);
    ASSERT_TRUE(full.creative);
    EXPECT_EQ(full.creative->clickAddress, "https://example.org/colouring-books");
    // The README and the address file are passed over silently; a warning is kept for files named
    // like a creative that cannot be used.
    EXPECT_EQ(log.count(LogKind::Warning), 0u);
}

TEST(HouseAdCreatives, ACreativeThatIsNotAPictureIsRefusedWithALogLine) {
    HouseAdsFolder f;
    // This name sorts before banner-1.png, so the unusable file is the first one that index 0
    // meets.
    writeText(f.dir.path() / "banner-0.png", "<html>definitely not a PNG</html>");
    writeBytes(f.dir.path() / "banner-3.gif", {'G', 'I', 'F', '8', '9', 'a'});
    test::LogCapture log;
    const auto pick = HouseAdCreatives::pick(f.dir.path(), Kind::Banner, 0);
    ASSERT_TRUE(pick.creative);
    EXPECT_EQ(pick.creative->file.filename(), "banner-1.png");  // the refused ones are skipped
    EXPECT_TRUE(log.contains(LogKind::Warning, "House ad banner-0.png refused: not a PNG or JPEG picture"));
    // banner-3.gif comes after the picture that was picked, yet it is reported too, so one pick
    // looks at all the candidates.
    EXPECT_TRUE(log.contains(LogKind::Warning, "House ad banner-3.gif refused: not a PNG or JPEG picture"));

    test::TempDir only{"pagepop-ads-"};
    writeText(only.path() / "interstitial.jpg", "plain text");
    const auto none = HouseAdCreatives::pick(only.path(), Kind::Interstitial, 0);
    EXPECT_FALSE(none.creative);
    // A folder with nothing but refused files ends in the same error as an empty one; the log line
    // tells them apart.
    EXPECT_EQ(none.error, "No fill: no interstitial picture in " + only.path().string());
}

TEST(HouseAdCreatives, TheReasonWhenThereIsNoCreative) {
    test::TempDir empty{"pagepop-ads-"};
    // Three different causes with three texts: no folder set, a folder that does not exist, and a
    // folder without a picture of the wanted kind. A user sees only this text, so it names the
    // setting or the path.
    const struct {
        std::filesystem::path folder;
        Kind kind;
        std::string error;
    } cases[] = {
        {"", Kind::Banner, "No house ads folder is set (ads.houseAdsFolder)"},
        {empty.path() / "missing", Kind::Banner, "House ads folder not found: " + (empty.path() / "missing").string()},
        {empty.path(), Kind::Banner, "No fill: no banner picture in " + empty.path().string()},
    };
    for (const auto& c : cases) {
        const auto pick = HouseAdCreatives::pick(c.folder, c.kind, 0);
        EXPECT_FALSE(pick.creative);
        EXPECT_EQ(pick.error, c.error);
    }
}

TEST(HouseAdCreatives, OnlyAPlainWebAddressIsAClickAddress) {
    // Space around the address is trimmed, as in the second case. What is left must start with
    // http or https, have something after the scheme and contain no inner space or line break;
    // otherwise the result is empty, which means that the ad has no click address.
    const struct {
        const char* text;
        const char* address;
    } cases[] = {
        {"https://example.org/a?b=c\n", "https://example.org/a?b=c"},
        {"  http://example.org  \r\n", "http://example.org"},
        {"file:///etc/passwd", ""},
        {"javascript:alert(1)", ""},
        {"https://example.org/a b", ""},
        {"https://example.org/\nhttps://second.example", ""},
        {"https://", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(HouseAdCreatives::clickAddress(c.text), c.address) << c.text;
}

namespace {

// An 800 x 600 screen with input and a house-ad network on the folder; frames run until a
// condition holds (the worker answers within milliseconds; the limit only stops a hang).
struct HouseAdsRig : test::UiTestKit {
    // The engine belongs to the base class, and bases are destroyed after members, so the input
    // system and the network go while the engine still exists.
    explicit HouseAdsRig(std::filesystem::path folder) : network(std::move(folder)) {
        input.install(engine);
        // Taps find their target with the same raycast that the UI uses, so these tests also cover
        // which view lies on top.
        input.setUiPicker([this](Vec2 p) { return UiRaycast::targetAt(engine, p); });
        input.setSource(&script);
        network.setOpener([this](const std::string& a) { opened.push_back(a); });
    }
    template <class Done>
    bool frameUntil(Done done) {
        // A steady clock, so that a change of the system time can neither cut the wait short nor
        // stretch it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The condition is tested before each frame, so one that already holds runs none.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            engine.runFrame(1.0f / 60.0f);
            // Gives the worker time to finish; without the pause, this loop would spin through
            // frames at full speed.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) engine.runFrame(1.0f / 60.0f);
    }
    // An ad view: a child of the network's layer in the kept scene.
    SceneObject* find(const char* name) {
        UiGroup* layer = network.screenLayer().get();
        // Null means either no layer yet or no such child, so a test for null passes in both
        // cases.
        return layer ? layer->object().findChild(name) : nullptr;
    }

    InputSystem input;
    ScriptedInput script;
    HouseAdNetwork network;
    std::vector<std::string> opened;
};

}  // namespace

TEST(HouseAdNetwork, ABannerLoadsAsynchronouslyAndShowsAtTheTopOfTheScreen) {
    HouseAdsFolder f;
    HouseAdsRig rig(f.dir.path());
    auto banner = rig.network.createBanner("unit", kBannerSize, AdPosition::Top);
    int loaded = 0;
    // The subscription comes before LoadAd, so that no answer can be missed.
    banner->OnBannerAdLoaded.subscribe([&](BannerView&) { ++loaded; });
    banner->LoadAd(AdRequest::defaults());
    EXPECT_EQ(loaded, 0);  // never within the call
    ASSERT_TRUE(rig.frameUntil([&] { return loaded > 0; }));
    EXPECT_TRUE(banner->isShowing());
    SceneObject* view = rig.find(HouseAdNetwork::kBannerObject);
    ASSERT_NE(view, nullptr);
    rig.frames(1);
    const Rect r = RectTransform::of(*view).screenRect();
    EXPECT_FLOAT_EQ(r.width, 320);
    EXPECT_FLOAT_EQ(r.height, 50);
    EXPECT_FLOAT_EQ(r.y + r.height, 600);  // flush with the top
    // The banner is centred: x 240..560 on the 800 px wide screen, and y 550..600.
    EXPECT_FLOAT_EQ(r.x + r.width / 2, 400);
    // The view is under one layer, which a screen read can hide.
    UiGroup* layer = rig.network.screenLayer().get();
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(&layer->object(), view->parent());
    // Asking again returns the same layer, so hiding it once hides all ad views.
    EXPECT_EQ(rig.network.screenLayer().get(), layer);
    EXPECT_NE(rig.engine.keptScene().find(HouseAdNetwork::kLayerObject), nullptr);
    banner->Destroy();
    // The object is looked up only after a frame has passed, which gives its removal time to take
    // effect.
    rig.frames(1);
    EXPECT_EQ(rig.find(HouseAdNetwork::kBannerObject), nullptr);
}

TEST(HouseAdNetwork, LoadsFailWithTheReasonWhenThereIsNoCreative) {
    test::TempDir empty{"pagepop-ads-"};
    // The temporary folder exists but "nowhere" inside it does not, which leads to the "not found"
    // text and not to "No fill".
    HouseAdsRig rig(empty.path() / "nowhere");
    auto banner = rig.network.createBanner("unit", kBannerSize, AdPosition::Top);
    auto full = rig.network.createInterstitial("unit");
    std::vector<std::string> messages;
    banner->OnBannerAdLoadFailed.subscribe([&](BannerView&, const AdFailedToLoadEventArgs& a) { messages.push_back(a.Message); });
    full->OnAdFailedToLoad.subscribe([&](InterstitialAd&, const AdFailedToLoadEventArgs& a) { messages.push_back(a.Message); });
    banner->LoadAd(AdRequest::defaults());
    full->LoadAd(AdRequest::defaults());
    ASSERT_TRUE(rig.frameUntil([&] { return messages.size() == 2; }));
    // Both loads look in the same missing folder, so the text does not depend on which one answers
    // first.
    EXPECT_EQ(messages[0], "House ads folder not found: " + (empty.path() / "nowhere").string());
    EXPECT_FALSE(full->IsLoaded());
    // Showing an ad that has not loaded does nothing: no view appears and no exception is thrown.
    full->Show();
    EXPECT_FALSE(full->isShowing());
}

TEST(HouseAdNetwork, AnInterstitialCoversTheScreenAndClosesWithEscape) {
    HouseAdsFolder f;
    HouseAdsRig rig(f.dir.path());
    auto full = rig.network.createInterstitial("unit");
    int opening = 0, closedCount = 0;
    full->OnAdOpening.subscribe([&](InterstitialAd&, const AdEventArgs&) { ++opening; });
    full->OnAdClosed.subscribe([&](InterstitialAd&, const AdEventArgs&) { ++closedCount; });
    full->LoadAd(AdRequest::defaults());
    ASSERT_TRUE(rig.frameUntil([&] { return full->IsLoaded(); }));
    full->Show();
    // The view exists as soon as Show returns; the frame after it gives the layout and the opening
    // event their turn.
    SceneObject* view = rig.find(HouseAdNetwork::kInterstitialObject);
    ASSERT_NE(view, nullptr);
    rig.frames(1);
    EXPECT_EQ(opening, 1);
    const Rect r = RectTransform::of(*view).screenRect();
    EXPECT_FLOAT_EQ(r.width, 800);
    EXPECT_FLOAT_EQ(r.height, 600);
    ASSERT_NE(view->findChild("Close"), nullptr);
    ASSERT_NE(view->findChild("Address"), nullptr);  // the click address is shown...
    EXPECT_TRUE(rig.opened.empty());            // ...and not opened

    rig.script.key(Key::Escape);
    rig.frames(2);
    EXPECT_EQ(closedCount, 1);
    EXPECT_FALSE(full->isShowing());
    // Showing uses up the loaded picture, so another Show needs another LoadAd first.
    EXPECT_FALSE(full->IsLoaded());  // shown once
    EXPECT_EQ(rig.find(HouseAdNetwork::kInterstitialObject), nullptr);
}

TEST(HouseAdNetwork, TheCloseButtonClosesAndOnlyAClickOnThePictureOpensItsAddress) {
    HouseAdsFolder f;
    HouseAdsRig rig(f.dir.path());
    auto full = rig.network.createInterstitial("unit");
    int closedCount = 0;
    full->OnAdClosed.subscribe([&](InterstitialAd&, const AdEventArgs&) { ++closedCount; });
    full->LoadAd(AdRequest::defaults());
    ASSERT_TRUE(rig.frameUntil([&] { return full->IsLoaded(); }));
    full->Show();
    rig.frames(1);
    rig.script.tap({400, 300});  // on the picture
    // A tap is a press followed by a release, which takes more than one frame to play out and
    // reach the button.
    rig.frames(3);
    ASSERT_EQ(rig.opened.size(), 1u);
    EXPECT_EQ(rig.opened[0], "https://example.org/colouring-books");
    // Opening the address leaves the ad on screen; closing is a separate action.
    EXPECT_TRUE(full->isShowing());
    // This comes to (760, 560), forty pixels in from the right and from the top edge.
    rig.script.tap({800 - 12 - 28, 600 - 12 - 28});  // the close button in the top-right corner
    rig.frames(3);
    EXPECT_EQ(closedCount, 1);
    // Still one: the close button lies over the picture, and its click must not reach the picture
    // behind it as well.
    EXPECT_EQ(rig.opened.size(), 1u);
}

TEST(HouseAdNetwork, ADestroyedAdGetsNoLateAnswerAndTheNetworkStopsWithoutWaiting) {
    HouseAdsFolder f;
    // Held by pointer so that the test can destroy the rig at a moment of its own choosing, with
    // loads possibly still under way.
    auto rig = std::make_unique<HouseAdsRig>(f.dir.path());
    int answers = 0;
    for (int i = 0; i < 20; ++i) {
        auto banner = rig->network.createBanner("unit", kBannerSize, AdPosition::Top);
        banner->OnBannerAdLoaded.subscribe([&](BannerView&) { ++answers; });
        banner->LoadAd(AdRequest::defaults());
    }  // each destroyed at once, loads still queued
    // These frames would deliver answers that are already there; the pause lets the worker finish
    // the rest, and the last two frames would deliver those.
    rig->frames(30);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    rig->frames(2);
    EXPECT_EQ(answers, 0);
    EXPECT_EQ(rig->find(HouseAdNetwork::kBannerObject), nullptr);
    // An explicit reset, because answers is declared after rig and would otherwise be destroyed
    // before it, while the callbacks refer to it.
    rig.reset();  // joins the worker
}

TEST(HouseAdNetwork, TheFolderComesFromTheSettingsRelativeToTheirFile) {
    HouseAdsFolder f;
    writeText(f.dir.path() / "settings.toml", "[ads]\nhouseAdsFolder = \"house\"\n");
    // The settings are shared by the whole process, so the old ones are kept and put back at the
    // end. The checks in between are EXPECTs, which do not leave the test, so the last line is
    // reached even when one fails.
    const Settings saved = Settings::global();
    Settings::setGlobal(Settings::fromFile(f.dir.path() / "settings.toml"));
    // The folder "house" is never created: only the path is worked out here, from the directory of
    // the settings file, and a missing folder shows up when an ad is loaded.
    EXPECT_EQ(HouseAdNetwork::fromSettings()->folder(), f.dir.path() / "house");
    Settings::setGlobal(Settings{});
    // Default settings name no folder, and the path stays empty instead of turning into the
    // current directory.
    EXPECT_TRUE(HouseAdNetwork::fromSettings()->folder().empty());
    Settings::setGlobal(saved);
}

// The app as a person uses it, headless: one whole session on a generated camera sequence
// with scripted input, asserting on the app's state and on the screen at every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <span>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <opencv2/imgcodecs.hpp>

#include "content/DemoSequence.hpp"
#include "app/colouring/DontColorThis.hpp"
#include "app/colouring/SwitchTexture.hpp"
#include "app/colouring/ImageTrackableBehaviour.hpp"
#include "app/account/ProfilePictureLoader.hpp"
#include "app/colouring/ColoringManager.hpp"
#include "app/colouring/ZendaroHelper.hpp"
#include "app/net/ServerAccess.hpp"
#include "app/shell/AccountControls.hpp"
#include "app/shell/AppNotices.hpp"
#include "app/shell/ColouringControls.hpp"
#include "app/shell/AppSession.hpp"
#include "app/shell/SceneCatalogue.hpp"
#include "engine/core/SceneObject.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/TextLabel.hpp"
#include "engine/render/MeshRenderer.hpp"
#include "engine/render/Material.hpp"
#include "platform/camera/CameraDevice.hpp"
#include "content/ColouringSimulator.hpp"
#include "content/GeneratedSequenceSource.hpp"
#include "platform/camera/PageCatalogue.hpp"
#include "engine/ui/Button.hpp"
#include "engine/ui/InputField.hpp"
#include "platform/ads/HouseAdNetwork.hpp"
#include "platform/picker/ScriptedPickers.hpp"
#include "platform/signin/AccountSignIn.hpp"
#include "platform/signin/OidcSignIn.hpp"
#include "support/ArFixtures.hpp"
#include "support/LogCapture.hpp"
#include "support/LoopbackServer.hpp"
#include "support/TestOidcProvider.hpp"

namespace pagepop::app {

using namespace pagepop::engine;
namespace {

namespace fs = std::filesystem;
using platform::CameraDevice;

// The demo's story as a camera: the coloured house page slides into view, wholly by about
// 2.1 s, and stays.
platform::SequenceOptions houseSequence(std::uint64_t seed) {
    const platform::PageCatalogue pages = platform::PageCatalogue::load(SceneCatalogue::defaultAssets() / "pages");
    const platform::PageDescription& page = pages.pages().front();
    const cv::Mat master = cv::imread(page.printMasterPath().string(), cv::IMREAD_COLOR);
    const cv::Mat coloured = platform::ColouringSimulator().colour(master, seed);
    DemoSequence::Options o;
    o.seed = seed;
    o.size = {1280, 720};
    o.seconds = 6.5;
    return DemoSequence::make(master, coloured, page.printedWidthMetres(), o);
}

// A webcam that is pulled out after `frames` pictures: reads fail from then on.
class PulledOutWebcam : public platform::FrameSource {
public:
    PulledOutWebcam(platform::SequenceOptions o, int frames) : inner_(std::move(o)), left_(frames) {}
    bool read(platform::Frame& out) override { return left_-- > 0 && inner_.read(out); }
    [[nodiscard]] cv::Size size() const override { return inner_.size(); }
    [[nodiscard]] std::optional<platform::CameraIntrinsics> intrinsics() const override { return inner_.intrinsics(); }
    [[nodiscard]] std::string describe() const override { return "webcam 0"; }

private:
    platform::GeneratedSequenceSource inner_;
    int left_;
};

// A camera held still once the sequence is over: its last picture comes again every frame,
// as a webcam over a page that stays on the desk.
class HeldStill : public platform::FrameSource {
public:
    explicit HeldStill(platform::SequenceOptions o) : inner_(std::move(o)) {}
    bool read(platform::Frame& out) override {
        if (inner_.read(last_)) {
            out = last_;
            return true;
        }
        if (last_.bgr.empty()) return false;
        out.bgr = last_.bgr;
        out.index = ++last_.index;
        out.timestamp = last_.timestamp += 1.0 / 30.0;
        return true;
    }
    [[nodiscard]] cv::Size size() const override { return inner_.size(); }
    [[nodiscard]] std::optional<platform::CameraIntrinsics> intrinsics() const override { return inner_.intrinsics(); }
    [[nodiscard]] std::string describe() const override { return inner_.describe() + ", held still"; }

private:
    platform::GeneratedSequenceSource inner_;
    platform::Frame last_;
};

struct Rgb {
    int r, g, b;
};

Rgb pixel(const Texture& t, Vec2 p) {
    const Color32 c = t.getPixel(static_cast<int>(p.x), static_cast<int>(p.y));
    return {c.r, c.g, c.b};
}

class AppSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("PAGEPOP_DATA_DIR", (dir.path() / "data").c_str(), 1);
        ::unsetenv("PAGEPOP_SETTINGS");
        // The default settings location, in a fresh home: the first run makes the file there.
        const char* xdg = std::getenv("XDG_CONFIG_HOME");
        savedXdg = xdg ? std::optional<std::string>(xdg) : std::nullopt;
        ::setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
    }
    void TearDown() override {
        session.reset();
        ::unsetenv("PAGEPOP_DATA_DIR");
        if (savedXdg)
            ::setenv("XDG_CONFIG_HOME", savedXdg->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }
    fs::path settingsFile() const { return dir.path() / "config" / "pagepop" / "settings.toml"; }
    std::optional<std::string> savedXdg;

    void start(std::unique_ptr<platform::FrameSource> rear, std::unique_ptr<platform::FrameSource> front = nullptr) {
        AppSessionOptions o;
        o.display = AppSessionOptions::Display::Headless;
        o.shots = dir.path() / "shots";
        o.sources[0] = std::move(rear);
        o.sources[1] = std::move(front);
        session = std::make_unique<AppSession>(std::move(o));
    }

    // Frames until `done` holds; false when `seconds` of app time pass first or the session ends.
    bool runUntil(const std::function<bool()>& done, double seconds) {
        const double until = session->time() + seconds;
        while (session->time() < until) {
            if (!session->step()) return done();
            if (done()) return true;
        }
        return false;
    }
    void runFor(double seconds) {
        runUntil([] { return false; }, seconds);
    }

    SwitchTexture* page() { return session->engine().findObjectOfType<SwitchTexture>(); }
    bool tracked() {
        SwitchTexture* st = page();
        return st && st->trackable && st->trackable->isFound;
    }
    // The screen position of a page corner object ("TopLeft", ...).
    Vec2 corner(const char* name) {
        SwitchTexture* st = page();
        const SceneObject* o = st->object().findChild(name);
        const Vec3 p = st->point(*o);
        return {p.x, p.y};
    }
    // A point on the marker's frame: the middle of the page's left edge, a little inside.
    Vec2 onFrame() {
        const Vec2 tl = corner("TopLeft"), dl = corner("DownLeft"), tr = corner("TopRight"), dr = corner("DownRight");
        const Vec2 left = (tl + dl) * 0.5f, right = (tr + dr) * 0.5f;
        return left + (right - left) * 0.02f;
    }

    test::TempDir dir{"pagepop-app-"};
    test::LogCapture log;
    std::unique_ptr<AppSession> session;
};

constexpr const char* kClientId = "pagepop-test.apps.example";
constexpr const char* kAuthKey = "0123456789abcdef0123456789abcdef01234567";
constexpr const char* kPassPhrase = "TestPhrase-13";
constexpr const char* kSalt = "TestSaltValue-23-chars!";

// One whole session as a person goes through it, on loopback servers: an account provider
// and the event server over HTTPS with test CAs, and an error collector.
class WholeSessionTest : public AppSessionTest {
protected:
    void SetUp() override {
        AppSessionTest::SetUp();
        server.setReply(ServerAccess::kOperatorUploadPath, test::LoopbackReply::ok("{\"status\":\"stored\"}"));
        fs::create_directories(settingsFile().parent_path());
        std::ofstream(settingsFile())
            << "[coloring]\npassPhrase = \"" << kPassPhrase << "\"\nsaltValue = \"" << kSalt << "\"\n"
            << "[server]\nauthKey = \"" << kAuthKey << "\"\noperatorEmail = \"operator@events.example\"\n"
            << "operatorPassword = \"pw42xy\"\nmainHost = \"" << server.url("/") << "\"\n"
            << "[errorCollector]\nmainHost = \"" << collector.url("/") << "\"\n"
            << "[http]\ncaBundle = \"" << server.caBundle().string() << "\"\n"
            << "[signin]\nissuer = \"" << provider.issuer() << "\"\nwebClientId = \"" << kClientId << "\"\n"
            << "flow = \"browser\"\n"
            << "[ads]\nhouseAdsFolder = \"" << (SceneCatalogue::defaultAssets() / "ads").string() << "\"\n";
    }
    void TearDown() override {
        session.reset();
        provider.joinBrowsers();
    }

    // The sign-in through the provider, its browser played by the provider itself.
    void useProvider() {
        platform::AccountSignIn::resetConfiguration();
        platform::OidcSignIn::Options o;
        o.issuer = provider.issuer();
        o.flow = platform::OidcSignIn::Flow::Browser;
        o.http.caBundle = provider.caBundle().string();
        o.http.timeout = std::chrono::seconds(10);
        o.userTimeout = std::chrono::seconds(10);
        o.openBrowser = [this](const std::string& url) { return provider.openInBrowser(url); };
        platform::AccountSignIn::setDefaultInstance(std::make_shared<platform::OidcSignIn>(o));
    }

    // Frames until `done`, for steps that wait on a server: at most `wall` seconds of real time.
    bool runUntilAnswered(const std::function<bool()>& done, double wall = 20) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(wall);
        while (std::chrono::steady_clock::now() < until) {
            if (!session->step()) return done();
            if (done()) return true;
        }
        return false;
    }

    void press(const std::string& name) {
        ScriptEvent e;
        e.kind = ScriptEvent::Kind::Press;
        e.text = name;
        ASSERT_TRUE(session->feed(e)) << name;
    }
    void key(Key k) {
        ScriptEvent e;
        e.kind = ScriptEvent::Kind::Key;
        e.key = k;
        ASSERT_TRUE(session->feed(e));
    }
    void type(const std::string& text, ScriptEvent::Kind kind = ScriptEvent::Kind::Text) {
        ScriptEvent e;
        e.kind = kind;
        e.text = text;
        ASSERT_TRUE(session->feed(e));
    }
    SceneObject* named(const std::string& name) {
        for (Scene* scene : session->engine().loadedScenes())
            for (SceneObject* root : scene->rootObjects()) {
                if (root->name() == name) return root;
                if (SceneObject* o = root->findChild(name)) return o;
            }
        return nullptr;
    }
    SceneObject* deep(SceneObject& o, const std::string& name) {
        if (o.name() == name) return &o;
        for (SceneObject* c : o.children())
            if (SceneObject* f = deep(*c, name)) return f;
        return nullptr;
    }
    SceneObject* find(const std::string& name) {
        for (Scene* scene : session->engine().loadedScenes())
            for (SceneObject* root : scene->rootObjects())
                if (SceneObject* f = deep(*root, name)) return f;
        return nullptr;
    }
    bool active(const std::string& name) {
        SceneObject* o = find(name);
        return o && o->activeInHierarchy();
    }
    // A point inside a UI element, near its left edge, half way up: its own colour, not its text.
    Vec2 insideLeft(const std::string& name) {
        const Rect r = RectTransform::of(*find(name)).screenRect();
        return {r.x + 8, r.y + r.height * 0.5f};
    }
    ColoringManager& manager() { return *session->engine().findObjectOfType<ColoringManager>(); }
    TextLabel& infoText() { return *manager().infoText.get(); }
    ProfilePictureLoader& ppLoaderOf() { return *find(AccountControls::kFormName)->getComponent<ProfilePictureLoader>(); }

    std::shared_ptr<platform::ScriptedGalleryPicker> gallery = std::make_shared<platform::ScriptedGalleryPicker>();
    test::TestOidcProvider provider{kClientId};
    test::LoopbackServer server{test::LoopbackServer::Options{.https = true}};
    test::LoopbackServer collector;
};

// The paper of the pop-ups.
bool paper(Rgb c) { return c.r > 235 && c.g > 230 && c.b > 205 && c.b < 240; }

TEST_F(WholeSessionTest, StartScanCaptureResetSaveSignInUploadSwitchTurnZoomAndCloseTheAd) {
    start(std::make_unique<HeldStill>(houseSequence(7)), std::make_unique<HeldStill>(houseSequence(8)));
    useProvider();
    platform::GalleryPicker::setInstance(gallery);
    EXPECT_FALSE(session->settingsMadeNow());
    EXPECT_TRUE(session->featuresOff().empty()) << session->featuresOff().front().line;

    // The start page, in its own colour, for 2.5 s.
    runFor(1.0);
    EXPECT_EQ(session->engine().activeSceneName(), "StartPage");
    const Rgb yellow = pixel(session->screen(), {40, 360});
    EXPECT_EQ(yellow.r, 250);
    EXPECT_EQ(yellow.g, 214);
    EXPECT_EQ(yellow.b, 90);
    ASSERT_TRUE(runUntil([&] { return page() != nullptr; }, 2.0));
    EXPECT_NEAR(session->time(), 2.5, 0.05);

    // Scanning: the page comes into view; the red frame lies over it.
    ASSERT_TRUE(runUntil([&] { return tracked(); }, 2.0));
    runFor(0.2);
    ASSERT_TRUE(tracked());
    ASSERT_FALSE(page()->isCapture);
    {
        const Rgb red = pixel(session->screen(), onFrame());
        EXPECT_GT(red.r, red.g + 60) << red.r << "," << red.g << "," << red.b;
        EXPECT_GT(red.r, red.b + 60);
    }

    // Capture once wholly in view; the green frame for 3 s; then the model in the page's colours.
    ASSERT_TRUE(runUntil([&] { return page()->isReady; }, 3.0));
    ASSERT_TRUE(page()->guiTexture);
    EXPECT_EQ(page()->guiTexture->width(), 512);
    runFor(0.5);
    {
        const Rgb green = pixel(session->screen(), onFrame());
        EXPECT_GT(green.g, green.r + 60) << green.r << "," << green.g << "," << green.b;
    }
    ASSERT_TRUE(runUntil([&] { return page()->isShow; }, 3.5));
    EXPECT_EQ(manager().getCurrentActive(), page());
    auto modelWears = [&](const std::shared_ptr<Texture>& t) {
        int coloured = 0;
        for (const auto& r : page()->coloredObjects) {
            if (!r || r->object().getComponent<DontColorThis>()) continue;
            if (r->material().mainTexture() != t) return false;
            ++coloured;
        }
        return coloured > 0;
    };
    EXPECT_TRUE(modelWears(page()->guiTexture));
    // The banner of the bundled house ads is up.
    EXPECT_TRUE(active(platform::HouseAdNetwork::kBannerObject));

    // Reset: back to scanning, nothing to save; the page is still in view, so it is captured again.
    const std::shared_ptr<Texture> first = page()->guiTexture;
    press(ColouringControls::kResetName);
    ASSERT_TRUE(runUntil([&] { return !page()->isShow; }, 0.5));
    EXPECT_FALSE(manager().getCurrentActive());
    ASSERT_TRUE(runUntil([&] { return page()->isShow && page()->guiTexture != first; }, 5.0));
    EXPECT_TRUE(modelWears(page()->guiTexture));

    // Save: the encrypted file holds the colouring; the saved pop-up opens.
    const Rgb before = pixel(session->screen(), insideLeft(ColouringControls::kSavedPanelName));
    press(ColouringControls::kSaveName);
    runFor(0.1);
    const fs::path saved = dir.path() / "data" / "ct" / "house";
    ASSERT_TRUE(fs::exists(saved));
    {
        std::ifstream in(saved, std::ios::binary);
        const std::vector<std::uint8_t> cipher((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto jpeg = ZendaroHelper::DecryptBytes(cipher, kPassPhrase, kSalt);
        const auto picture = Texture::loadImage(std::span<const std::uint8_t>(jpeg));
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width(), 512);
        EXPECT_EQ(picture->height(), 512);
    }
    EXPECT_TRUE(active(ColouringControls::kSavedPanelName));

    // The interstitial after the save covers the screen; Escape closes it and nothing else.
    ASSERT_TRUE(runUntilAnswered([&] { return active(platform::HouseAdNetwork::kInterstitialObject); }, 10));
    runFor(0.1);
    {
        const Rgb dark = pixel(session->screen(), {6, 360});
        EXPECT_LT(dark.r + dark.g + dark.b, 60) << dark.r << "," << dark.g << "," << dark.b;
    }
    key(Key::Escape);
    runFor(0.1);
    EXPECT_FALSE(active(platform::HouseAdNetwork::kInterstitialObject));
    EXPECT_FALSE(session->ended());
    // The pop-up's frame has bounced in: its paper where the panel is.
    {
        const Rgb now = pixel(session->screen(), insideLeft(ColouringControls::kSavedPanelName));
        EXPECT_TRUE(paper(now)) << now.r << "," << now.g << "," << now.b;
        EXPECT_FALSE(paper(before));
    }
    press(ColouringControls::kCloseName);
    ASSERT_TRUE(runUntil([&] { return !active(ColouringControls::kPopUpName); }, 2.0));

    // Sign in: one second after the provider's answer the upload form opens, the e-mail locked in.
    press(AccountControls::kSignInName);
    ASSERT_TRUE(runUntilAnswered([&] { return active(AccountControls::kFormName); })) << "the form did not open";
    runFor(0.6);
    auto* guestCode = find(AccountControls::kGuestCodeName)->getComponent<InputField>();
    EXPECT_EQ(guestCode->text(), "ada@example.org");
    EXPECT_FALSE(guestCode->interactable());
    EXPECT_TRUE(paper(pixel(session->screen(), insideLeft(AccountControls::kFormName))));

    // A profile picture from the gallery: it shows in the form.
    {
        Texture photo(640, 480);
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) photo.setPixel(x, y, {220, 40, 200, 255});
        const auto png = photo.encodeToPNG();
        std::ofstream(dir.path() / "me.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    }
    press(AccountControls::kGalleryName);
    runFor(0.1);
    ASSERT_TRUE(gallery->pending());
    ASSERT_TRUE(gallery->complete((dir.path() / "me.png").string()));
    runFor(0.1);
    ASSERT_TRUE(ppLoaderOf().getProfilePicture());
    {
        const Rect r = RectTransform::of(*find(AccountControls::kPictureName)).screenRect();
        const Rgb shown = pixel(session->screen(), r.center());
        EXPECT_NEAR(shown.r, 220, 8);
        EXPECT_NEAR(shown.g, 40, 8);
        EXPECT_NEAR(shown.b, 200, 8);
    }

    // Type a name with the keyboard: letters beyond ASCII, backspace, arrows, a paste; Escape
    // ends the edit, not the app.
    auto* upload = find(AccountControls::kUploadName)->getComponent<Button>();
    EXPECT_FALSE(upload->interactable());
    press(AccountControls::kNameName);
    runFor(0.1);
    type("Adx");
    key(Key::Backspace);
    type("a");
    key(Key::Left);
    key(Key::Right);
    type(" Łucja", ScriptEvent::Kind::Paste);
    key(Key::Escape);
    runFor(0.1);
    EXPECT_FALSE(session->ended());
    auto* name = find(AccountControls::kNameName)->getComponent<InputField>();
    EXPECT_EQ(name->text(), "Ada Łucja");
    ASSERT_TRUE(upload->interactable());

    // Upload: the server receives the form; "Upload Succes!" shows in the reopened pop-up.
    press(AccountControls::kUploadName);
    ASSERT_TRUE(runUntilAnswered([&] { return infoText().text() == "Upload Succes!" && active(ColouringControls::kSavedPanelName); }));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const test::RecordedRequest& r = requests[0];
    EXPECT_EQ(r.path, ServerAccess::kOperatorUploadPath);
    EXPECT_EQ(r.part("auth")->content, kAuthKey);
    EXPECT_EQ(r.part("event_id")->content, "house");
    EXPECT_EQ(r.part("guest_code")->content, "ada@example.org");
    EXPECT_EQ(r.part("name")->content, "Ada Łucja");
    ASSERT_TRUE(r.part("profile_picture"));
    EXPECT_EQ(r.part("profile_picture")->fileName, "ada@example.org.png");
    {
        const std::string& png = r.part("texture")->content;
        const auto sent = Texture::loadImage(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()));
        ASSERT_TRUE(sent);
        EXPECT_TRUE(std::equal(sent->pixels().begin(), sent->pixels().end(), page()->guiTexture->pixels().begin()));
    }
    // The result lies over the form, which stays for another upload until it is closed.
    runFor(0.6);
    EXPECT_TRUE(active(AccountControls::kFormName));
    EXPECT_FALSE(ppLoaderOf().getProfilePicture());
    EXPECT_TRUE(paper(pixel(session->screen(), insideLeft(ColouringControls::kSavedPanelName))));
    press(ColouringControls::kCloseName);
    ASSERT_TRUE(runUntil([&] { return !active(ColouringControls::kPopUpName); }, 2.0));
    press(AccountControls::kCloseName);
    ASSERT_TRUE(runUntil([&] { return !active(AccountControls::kUploadPopUpName); }, 2.0));

    // Camera switch: the front camera with both flips on (green), then back to the rear one
    // with both off (white).
    CameraDevice& device = CameraDevice::instance();
    auto tint = [&](const char* button) { return pixel(session->screen(), insideLeft(button)); };
    press(ColouringControls::kSwitchName);
    runFor(0.2);
    EXPECT_EQ(device.cameraType(), 1);
    EXPECT_TRUE(device.flipped(CameraDevice::kHorizontal));
    EXPECT_TRUE(device.flipped(CameraDevice::kVertical));
    {
        const Rgb g = tint(ColouringControls::kFlipHorizontalName);
        EXPECT_GT(g.g, 200);
        EXPECT_LT(g.r, 60);
    }
    press(ColouringControls::kSwitchName);
    runFor(0.2);
    EXPECT_EQ(device.cameraType(), 0);
    EXPECT_FALSE(device.flipped(CameraDevice::kHorizontal));
    {
        const Rgb w = tint(ColouringControls::kFlipHorizontalName);
        EXPECT_GT(w.r, 200);
        EXPECT_GT(w.g, 200);
    }

    // A flip button turns its flip on and goes green; again, off and white.
    press(ColouringControls::kFlipHorizontalName);
    runFor(0.2);
    EXPECT_TRUE(device.flipped(CameraDevice::kHorizontal));
    EXPECT_GT(tint(ColouringControls::kFlipHorizontalName).g, 200);
    EXPECT_LT(tint(ColouringControls::kFlipHorizontalName).r, 60);
    press(ColouringControls::kFlipHorizontalName);
    runFor(0.2);
    EXPECT_FALSE(device.flipped(CameraDevice::kHorizontal));
    EXPECT_GT(tint(ColouringControls::kFlipHorizontalName).r, 200);

    // The model turned by a drag: 200 px to the right turns it by -200 degrees about y.
    ASSERT_TRUE(runUntil([&] { return tracked(); }, 2.0));
    runFor(0.3);
    SceneObject& model = *page()->coloredObject.get();
    const Vec3 at = page()->point(model);
    const Vec2 from{at.x, at.y};
    ScriptEvent e;
    e.kind = ScriptEvent::Kind::Down;
    e.position = from;
    ASSERT_TRUE(session->feed(e));
    runFor(0.05);
    const float yaw0 = model.transform().localEulerAngles().y;
    for (int i = 1; i <= 10; ++i) {
        e.kind = ScriptEvent::Kind::Move;
        e.position = from + Vec2{20.0f * static_cast<float>(i), 0};
        ASSERT_TRUE(session->feed(e));
        ASSERT_TRUE(session->step());
    }
    const float yaw1 = model.transform().localEulerAngles().y;
    e.kind = ScriptEvent::Kind::Up;
    ASSERT_TRUE(session->feed(e));
    runFor(0.1);
    EXPECT_NEAR(std::fmod(yaw0 - yaw1 + 720.0f, 360.0f), 200.0f, 0.5f) << yaw0 << " -> " << yaw1;

    // Zoomed by a pinch: 70 px of spread is three zoom steps; the picture on screen changes.
    const Texture unzoomed = session->screen();
    EXPECT_EQ(device.zoom(), 1);
    for (int i = 0; i <= 15; ++i) {
        const float gap = 100.0f + 70.0f * static_cast<float>(i) / 15.0f;
        e.kind = i == 0 ? ScriptEvent::Kind::Down : ScriptEvent::Kind::Move;
        e.pointer = 0;
        e.position = {300 - gap / 2, 200};
        ASSERT_TRUE(session->feed(e));
        e.pointer = 1;
        e.position = {300 + gap / 2, 200};
        ASSERT_TRUE(session->feed(e));
        ASSERT_TRUE(session->step());
    }
    for (int id : {0, 1}) {
        e.kind = ScriptEvent::Kind::Up;
        e.pointer = id;
        e.position = {id == 0 ? 300 - 85.0f : 300 + 85.0f, 200};  // where each finger is
        ASSERT_TRUE(session->feed(e));
    }
    runFor(0.2);
    EXPECT_EQ(device.zoom(), 3);
    {
        const Texture zoomed = session->screen();
        long diff = 0;
        for (int y = 0; y < zoomed.height(); y += 16)
            for (int x = 0; x < zoomed.width(); x += 16) {
                const Color32 a = zoomed.getPixel(x, y), b = unzoomed.getPixel(x, y);
                diff += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
            }
        EXPECT_GT(diff / ((zoomed.height() / 16) * (zoomed.width() / 16)), 20);
    }

    // Minimised and restored: the components hear it; the page re-applies its flips.
    device.flip(CameraDevice::kHorizontal, true);
    e.kind = ScriptEvent::Kind::Iconify;
    ASSERT_TRUE(session->feed(e));
    EXPECT_TRUE(session->engine().paused());
    runFor(0.1);
    e.kind = ScriptEvent::Kind::Restore;
    ASSERT_TRUE(session->feed(e));
    EXPECT_FALSE(session->engine().paused());
    EXPECT_FALSE(device.flipped(CameraDevice::kHorizontal));

    // Escape ends it cleanly.
    key(Key::Escape);
    EXPECT_FALSE(session->step());
    EXPECT_TRUE(session->ended());
    EXPECT_EQ(session->exitCode(), AppSession::kExitOk);
    EXPECT_EQ(log.count(LogKind::Exception), 0u);
    EXPECT_EQ(log.count(LogKind::Error), 0u);
    EXPECT_EQ(collector.requestCount(), 0u);
}

TEST_F(AppSessionTest, AWebcamPulledOutMidScanIsNamedOnScreenAndTheAppEndsCleanly) {
    // 2.5 s of start page, then about 1 s of pictures, the page partly in view.
    start(std::make_unique<PulledOutWebcam>(houseSequence(7), 30));
    EXPECT_TRUE(session->settingsMadeNow());  // the first run
    ASSERT_TRUE(runUntil([&] { return tracked(); }, 4.0));
    ASSERT_FALSE(page()->isCapture);
    ASSERT_TRUE(runUntil([&] { return session->cameraLost(); }, 4.0));
    const auto lines = AppNotices::instance().lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                                return l.find("The camera stopped sending pictures (webcam 0)") != std::string::npos;
                            }),
              1);
    EXPECT_TRUE(log.contains(LogKind::Error, "The camera stopped sending pictures"));
    EXPECT_FALSE(CameraDevice::instance().running());
    // The message shows in the notices' bar: light text on the dark bar.
    const double lostAt = session->time();
    ASSERT_TRUE(session->step());
    const TextLabel* label = nullptr;
    for (TextLabel* l : AppNotices::instance().object().getComponentsInChildren<TextLabel>())
        if (l->text().find("camera stopped") != std::string::npos) label = l;
    ASSERT_NE(label, nullptr);
    const Rect where = RectTransform::of(label->object()).screenRect();
    const Texture shown = session->screen();
    EXPECT_GT(where.y, AppNotices::kBottom);
    int light = 0, dark = 0;
    for (int x = static_cast<int>(where.x); x < static_cast<int>(where.x + where.width); ++x)
        for (int y = static_cast<int>(where.y); y < static_cast<int>(where.y + where.height); y += 3) {
            const Color32 c = shown.getPixel(x, y);
            if (c.r > 200 && c.g > 180) ++light;
            if (c.r < 60 && c.g < 60 && c.b < 60) ++dark;
        }
    EXPECT_GT(light, 100);
    EXPECT_GT(dark, light);

    EXPECT_TRUE(runUntil([&] { return session->ended(); }, 5.0));
    EXPECT_NEAR(session->time() - lostAt, AppSession::kCameraLostExitSeconds, 0.1);
    EXPECT_EQ(session->exitCode(), AppSession::kExitCameraLost);
    EXPECT_EQ(log.count(LogKind::Exception), 0u);
}

// The app's notices are UI: the capture reads the screen without them, so the colouring is
// the same whatever lines the bar shows over the page at that moment.
TEST_F(AppSessionTest, TheCaptureReadsTheScreenWithoutTheNotices) {
    auto captureWith = [&](const std::string& extra) -> std::vector<std::uint8_t> {
        start(std::make_unique<HeldStill>(houseSequence(7)));
        if (!extra.empty()) AppNotices::instance().show("test", extra);
        const bool captured = runUntil([&] { return page() && page()->isReady; }, 6.0);
        std::vector<std::uint8_t> pixels;
        if (captured && page()->guiTexture)
            pixels.assign(page()->guiTexture->pixels().begin(), page()->guiTexture->pixels().end());
        session.reset();
        return pixels;
    };
    const std::vector<std::uint8_t> plain = captureWith("");
    const std::vector<std::uint8_t> noticed = captureWith("A line across the page, which grows the bar over it");
    ASSERT_FALSE(plain.empty());
    ASSERT_EQ(plain.size(), noticed.size());
    EXPECT_TRUE(plain == noticed);
}

// What a person gets for a start that cannot work: one clear line, no window, no crash.
TEST_F(AppSessionTest, StartFailuresSayWhatIsWrong) {
    const fs::path bundled = SceneCatalogue::defaultAssets();
    auto assetsWithout = [&](const fs::path& missing) {
        const fs::path copy = dir.path() / ("assets-" + missing.filename().string());
        fs::create_directories(copy);
        for (const char* part : {"scenes", "fonts", "pages", "settings.example.toml"})
            fs::copy(bundled / part, copy / part, fs::copy_options::recursive);
        fs::remove(copy / missing);
        return copy;
    };
    const fs::path badSettings = dir.path() / "bad.toml";
    std::ofstream(badSettings) << "[server]\noperatorPassword = hunter2\n";
    const fs::path badScript = dir.path() / "bad.script";
    std::ofstream(badScript) << "1 shot a\n2 wave\n";

    struct Case {
        const char* what;
        std::function<void(AppSessionOptions&)> set;
        std::vector<std::string> fragments;
    };
    const Case cases[] = {
        {"no scenes", [&](AppSessionOptions& o) { o.assets = assetsWithout("scenes/index.json"); },
         {"a bundled file is missing", "index.json"}},
        {"no page model", [&](AppSessionOptions& o) { o.assets = assetsWithout("pages/house/house.gltf"); },
         {"page 'house'", "house.gltf"}},
        {"bad settings", [&](AppSessionOptions& o) { o.settingsFile = badSettings; },
         {badSettings.string(), "line 2", "operatorPassword"}},
        // A slip in a chosen path is not a first run: no new file with new secrets.
        {"settings not there", [&](AppSessionOptions& o) { o.settingsFile = dir.path() / "setings.toml"; },
         {"setings.toml (--settings) does not exist", "only the default " + settingsFile().string()}},
        {"bad source", [&](AppSessionOptions& o) { o.source = "video:" + (dir.path() / "none.mp4").string(); },
         {"--source", "none.mp4", "cannot be opened"}},
        {"bad script", [&](AppSessionOptions& o) { o.script = badScript; }, {"bad.script:2:", "unknown command 'wave'"}},
    };
    for (const Case& c : cases) {
        AppSessionOptions o;
        o.display = AppSessionOptions::Display::Headless;
        c.set(o);
        try {
            AppSession s(std::move(o));
            ADD_FAILURE() << c.what;
        } catch (const AppSession::StartError& e) {
            const std::string msg = e.what();
            for (const std::string& f : c.fragments) EXPECT_NE(msg.find(f), std::string::npos) << c.what << ": " << msg;
            EXPECT_EQ(msg.find("hunter2"), std::string::npos) << msg;
        }
    }
    EXPECT_FALSE(fs::exists(dir.path() / "setings.toml"));
}

TEST_F(AppSessionTest, ASettingsFileNamedByTheEnvironmentMustExistToo) {
    const fs::path named = dir.path() / "elsewhere" / "settings.toml";
    ::setenv("PAGEPOP_SETTINGS", named.c_str(), 1);
    try {
        start(std::make_unique<PulledOutWebcam>(houseSequence(7), 30));
        ADD_FAILURE() << "started";
    } catch (const AppSession::StartError& e) {
        EXPECT_NE(std::string(e.what()).find(named.string() + " ($PAGEPOP_SETTINGS) does not exist"), std::string::npos)
            << e.what();
    }
    ::unsetenv("PAGEPOP_SETTINGS");
    EXPECT_FALSE(fs::exists(named));
    EXPECT_FALSE(fs::exists(settingsFile())) << "nor made at the default place instead";
}

}  // namespace
}  // namespace pagepop::app

/*
 * Serves ads from a local folder and draws them as ordinary UI objects under one layer. A load
 * takes its turn number when it is asked for, picks and decodes on the network's single worker
 * thread, and answers through the ad's AdDelivery on the main thread; a banner then shows itself,
 * while an interstitial waits for Show(). Ads keep a reference to the network, so they must be
 * gone before it. Destroying the network drops the waiting jobs and joins the worker.
 */
#include "platform/ads/HouseAdNetwork.hpp"

#include <memory>

#include "engine/core/Engine.hpp"
#include "engine/core/Log.hpp"
#include "engine/core/Settings.hpp"
#include "engine/input/Input.hpp"
#include "engine/ui/Button.hpp"
#include "engine/ui/RectTransform.hpp"
#include "engine/ui/TextLabel.hpp"
#include "engine/ui/UiGroup.hpp"
#include "engine/ui/UiImage.hpp"
#include "platform/ads/AdDelivery.hpp"
#include "platform/signin/BrowserLauncher.hpp"

namespace pagepop::platform {

using namespace pagepop::engine;
namespace {

using Kind = HouseAdCreatives::Kind;
using Creative = HouseAdCreatives::Creative;

// Closes the interstitial it sits on when Escape is pressed.
class HouseAdEscape : public Component {
public:
    std::function<void()> close;

protected:
    void onUpdate() override {
        if (close && Input::getKeyDown(Key::Escape)) close();
    }
};

RectTransform& placeRect(SceneObject& o, Vec2 anchorMin, Vec2 anchorMax, Vec2 pivot, Vec2 position, Vec2 size) {
    RectTransform& rt = RectTransform::of(o);
    rt.setAnchors(anchorMin, anchorMax);
    rt.setPivot(pivot);
    rt.setAnchoredPosition(position);
    rt.setSizeDelta(size);
    return rt;
}

TextLabel& addLabel(SceneObject& o, const std::string& text, float size, TextAnchor align) {
    TextLabel& label = o.addComponent<TextLabel>();
    label.setText(text);
    label.setFontSize(size);
    label.setAlignment(align);
    label.setColor(Color::white());
    // Off, so a pointer over the text hits whatever graphic lies beneath it.
    label.setRaycastTarget(false);
    return label;
}

// The creative's picture, clickable when it has an address (shown under it).
void addPicture(SceneObject& o, const Creative& creative, bool keepAspect, const HouseAdNetwork& network) {
    UiImage& image = o.addComponent<UiImage>();
    // The view gets a Texture object of its own, since a banner's creative ends with the callback
    // that shows it.
    image.setSprite(Sprite::whole(std::make_shared<Texture>(creative.picture)));
    image.setPreserveAspect(keepAspect);
    if (creative.clickAddress.empty()) return;
    Button& button = o.addComponent<Button>();
    // Both values are captured by value because the handler can outlive the creative.
    button.onClick.subscribe([address = creative.clickAddress, opener = network.opener()] {
        if (opener) opener(address);
    });
}

// A new ad view under the network's layer.
SceneObject* makeView(HouseAdNetwork& network, const char* name) {
    UiGroup* layer = network.screenLayer().get();
    // Without a current engine there is no layer; callers take null as a sign to show nothing.
    return layer ? &layer->object().createChild(name) : nullptr;
}

// Loads on the worker and answers on the main thread through `channel`.
void loadOnWorker(HouseAdNetwork& network, Kind kind, const AdDelivery& delivery,
                  std::function<void(std::optional<Creative>, std::string)> answer) {
    // The job takes along copies, since the ad may be destroyed before the worker gets to it. The
    // answer holds a bare pointer to the ad, so it must run only through the channel.
    const std::filesystem::path folder = network.folder();
    // Numbered at the request, so pictures follow the order of the LoadAd() calls; a load dropped
    // later still uses up its number.
    const std::size_t turn = network.nextTurn(kind);
    network.enqueue([folder, kind, turn, channel = delivery.channel(), answer = std::move(answer)]() mutable {
        // Spares the decoding when the ad has gone while the job waited.
        if (channel.expired()) return;
        // Behind a shared pointer the result can be moved out although the posted lambda's
        // captures are const, and copying that function does not copy the picture.
        auto pick = std::make_shared<HouseAdCreatives::Pick>(HouseAdCreatives::pick(folder, kind, turn));
        channel.post([pick, answer = std::move(answer)] { answer(std::move(pick->creative), std::move(pick->error)); });
    });
}

// A banner that goes up as soon as its load answers. The load callback holds a bare this; the
// destructor calls Destroy(), which retires the delivery, so an answer still queued is dropped
// rather than run on a dead object.
class HouseBanner : public BannerView {
public:
    HouseBanner(HouseAdNetwork& network, const std::string& unit, AdSize size, AdPosition position)
        : BannerView(unit, size, position), network_(network) {}
    ~HouseBanner() override { Destroy(); }

    void LoadAd(const AdRequest&) override {
        if (delivery_.retired()) return;
        loadOnWorker(network_, Kind::Banner, delivery_, [this](std::optional<Creative> creative, std::string error) {
            // A failed reload leaves the view of an earlier load on the screen, because only
            // show() replaces it.
            if (!creative) {
                OnBannerAdLoadFailed.raise(*this, AdFailedToLoadEventArgs{std::move(error)});
                return;
            }
            // The view is built before the event, so handlers can already rely on isShowing().
            show(*creative);
            OnBannerAdLoaded.raise(*this);
        });
    }
    void Destroy() override {
        delivery_.retire();
        removeView();
    }
    [[nodiscard]] bool isShowing() const override { return static_cast<bool>(view_.get()); }

private:
    void show(const Creative& creative) {
        removeView();
        SceneObject* view = makeView(network_, HouseAdNetwork::kBannerObject);
        if (!view) return;
        SceneObject& root = *view;
        const bool top = position() == AdPosition::Top;
        // One value serves anchors and pivot, so the banner's own top or bottom edge lies on the
        // same edge of the screen.
        const float y = top ? 1.0f : 0.0f;
        const Vec2 s{static_cast<float>(size().width), static_cast<float>(size().height)};
        placeRect(root, {0.5f, y}, {0.5f, y}, {0.5f, y}, {0, 0}, s);
        addPicture(root, creative, false, network_);
        if (!creative.clickAddress.empty()) {
            SceneObject& caption = root.createChild("Address");
            // For a top banner, anchor 0 and pivot 1 put the caption's upper edge against the
            // banner's lower edge; for a bottom banner the values swap. Either way the caption
            // lies on the side facing the middle of the screen.
            placeRect(caption, {0, top ? 0.0f : 1.0f}, {1, top ? 0.0f : 1.0f}, {0.5f, top ? 1.0f : 0.0f}, {0, 0}, {0, 16});
            caption.addComponent<UiImage>().setColor({0, 0, 0, 0.55f});
            addLabel(caption, "Ad: " + creative.clickAddress, 12, TextAnchor::MiddleCenter);
        }
        view_ = &root;
    }
    void removeView() {
        // The handle is cleared afterwards, so calling this again, as Destroy() and then the
        // destructor do, has no effect.
        if (SceneObject* o = view_.get()) o->destroy();
        view_ = {};
    }

    HouseAdNetwork& network_;
    AdDelivery delivery_;
    ObjectHandle view_;
};

// Loading and showing are separate steps: LoadAd() fills creative_, Show() builds the view from
// it, and closing empties it, so a new load is needed before the next Show(). The view's handlers
// hold a bare this, which is why Destroy() takes down the view together with the ad's pending
// callbacks.
class HouseInterstitial : public InterstitialAd {
public:
    HouseInterstitial(HouseAdNetwork& network, const std::string& unit) : InterstitialAd(unit), network_(network) {}
    ~HouseInterstitial() override { Destroy(); }

    void LoadAd(const AdRequest&) override {
        if (delivery_.retired()) return;
        loadOnWorker(network_, Kind::Interstitial, delivery_, [this](std::optional<Creative> creative, std::string error) {
            if (!creative) {
                OnAdFailedToLoad.raise(*this, AdFailedToLoadEventArgs{std::move(error)});
                return;
            }
            creative_ = std::move(creative);
            OnAdLoaded.raise(*this, AdEventArgs{});
        });
    }
    [[nodiscard]] bool IsLoaded() const override { return creative_.has_value() && !delivery_.retired(); }
    void Show() override {
        // Without a loaded picture, or with a view already up, nothing happens and no event is
        // sent.
        if (!IsLoaded() || view_) return;
        SceneObject* view = makeView(network_, HouseAdNetwork::kInterstitialObject);
        if (!view) return;
        SceneObject& root = *view;
        placeRect(root, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
        root.addComponent<UiImage>().setColor({0.05f, 0.05f, 0.07f, 1.0f});  // also keeps clicks off the scene below

        SceneObject& picture = root.createChild("Creative");
        placeRect(picture, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {-48, -96});
        addPicture(picture, *creative_, true, network_);
        if (!creative_->clickAddress.empty()) {
            SceneObject& caption = root.createChild("Address");
            placeRect(caption, {0, 0}, {1, 0}, {0.5f, 0}, {0, 8}, {0, 28});
            addLabel(caption, "Ad: " + creative_->clickAddress, 18, TextAnchor::MiddleCenter);
        }

        SceneObject& close = root.createChild("Close");
        placeRect(close, {1, 1}, {1, 1}, {1, 1}, {-12, -12}, {56, 56});
        close.addComponent<UiImage>().setColor({0.15f, 0.15f, 0.18f, 0.9f});
        close.addComponent<Button>().onClick.subscribe([this] { closeByUser(); });
        SceneObject& glyph = close.createChild("Label");
        placeRect(glyph, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
        addLabel(glyph, "X", 30, TextAnchor::MiddleCenter);

        root.addComponent<HouseAdEscape>().close = [this] { closeByUser(); };
        view_ = &root;
        // Queued instead of raised here, so Show() has returned before handlers run; if the ad is
        // destroyed first, the event is dropped.
        delivery_.deliver([this] { OnAdOpening.raise(*this, AdEventArgs{}); });
    }
    void Destroy() override {
        delivery_.retire();
        creative_.reset();
        removeView();
    }
    [[nodiscard]] bool isShowing() const override { return static_cast<bool>(view_.get()); }

private:
    void closeByUser() {
        // The Close button and Escape both lead here; when both come, the second finds no view and
        // does not send the closed event again.
        if (!view_) return;
        removeView();
        creative_.reset();  // shown once
        // This runs inside a handler of the view being closed. Queuing the event lets its
        // receivers destroy the ad without pulling it from under that handler.
        delivery_.deliver([this] { OnAdClosed.raise(*this, AdEventArgs{}); });
    }
    void removeView() {
        if (SceneObject* o = view_.get()) o->destroy();
        view_ = {};
    }

    HouseAdNetwork& network_;
    AdDelivery delivery_;
    std::optional<Creative> creative_;
    ObjectHandle view_;
};

}  // namespace

// The thread may enter work() before this constructor has finished. Members are built in
// declaration order, so worker_ has to be declared after everything work() uses.
HouseAdNetwork::HouseAdNetwork(std::filesystem::path folder) : folder_(std::move(folder)), worker_([this] { work(); }) {}

std::unique_ptr<HouseAdNetwork> HouseAdNetwork::fromSettings() {
    const Settings& s = Settings::global();
    std::filesystem::path folder = s.stringOr("ads.houseAdsFolder", "");
    // A relative "ads" under the base directory "/opt/app" becomes "/opt/app/ads". An empty
    // setting stays empty, so that pick() reports the folder as not set instead of searching the
    // base directory.
    if (!folder.empty() && folder.is_relative() && !s.baseDir().empty()) folder = s.baseDir() / folder;
    return std::make_unique<HouseAdNetwork>(std::move(folder));
}

HouseAdNetwork::~HouseAdNetwork() {
    {
        // The flag is set under the mutex; otherwise the worker could test it, miss the
        // notification and then sleep for good, leaving join() stuck.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    // A job already running is finished first, so this can take as long as one load.
    worker_.join();
}

void HouseAdNetwork::Initialize(InitComplete done) {
    // There is nothing to start, so the callback is simply posted to the engine; without a current
    // engine it is not called.
    if (Engine* e = Engine::currentOrNull())
        e->post([done = std::move(done)] {
            if (done) done();
        });
}

std::unique_ptr<BannerView> HouseAdNetwork::createBanner(const std::string& unitId, AdSize size, AdPosition position) {
    return std::make_unique<HouseBanner>(*this, unitId, size, position);
}

std::unique_ptr<InterstitialAd> HouseAdNetwork::createInterstitial(const std::string& unitId) {
    return std::make_unique<HouseInterstitial>(*this, unitId);
}

// Finds the layer by name at each call instead of storing it, so the layer belongs to whichever
// engine is current. It is created at the first request and shared by all views after that.
Handle<UiGroup> HouseAdNetwork::screenLayer() {
    Engine* engine = Engine::currentOrNull();
    if (!engine) return {};
    if (SceneObject* o = engine->keptScene().find(kLayerObject))
        if (auto* group = o->getComponent<UiGroup>()) return group;
    SceneObject& o = engine->keptScene().createObject(kLayerObject);
    placeRect(o, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
    return &o.addComponent<UiGroup>();
}

std::size_t HouseAdNetwork::nextTurn(HouseAdCreatives::Kind kind) {
    // fetch_add returns the number before the increase. Each kind has its own counter, so banner
    // loads do not shift the interstitials' turns.
    return turns_[kind == HouseAdCreatives::Kind::Banner ? 0 : 1].fetch_add(1);
}

void HouseAdNetwork::enqueue(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        // Jobs that come during shutdown are dropped without an answer.
        if (stopping_) return;
        jobs_.push_back(std::move(job));
    }
    // Notified after unlocking, so the woken worker does not run into a mutex still held here. One
    // wake-up is enough for one worker.
    wake_.notify_one();
}

void HouseAdNetwork::work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            // The condition covers spurious wake-ups and jobs that were queued before the wait
            // began.
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Stopping comes before any job, so the destructor does not wait for a backlog.
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // The job runs without the lock, so enqueue() does not have to wait for decoding. An
        // exception leaving the thread's function would terminate the program; caught here, it
        // ends just this job.
        try {
            job();
        } catch (const std::exception& e) {
            Log::error(std::string("House ad load failed: ") + e.what());
        }
    }
}

void HouseAdNetwork::openInBrowser(const std::string& address) {
    // clickAddress() trims its input, so text with spaces around it comes back different and is
    // refused, as is one with another scheme, which comes back empty.
    if (HouseAdCreatives::clickAddress(address) != address) return;  // only a plain http(s) address
    if (!BrowserLauncher::open(address)) Log::warning("Could not open the ad's address: xdg-open is not available");
}

}  // namespace pagepop::platform

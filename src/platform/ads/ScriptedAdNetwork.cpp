/*
 * Plays an ad network from scripts, so a test decides how each load ends and can look at what was
 * asked. The network, its banners and its interstitials share one State through a shared_ptr, so
 * an ad may outlive the network that made it. LoadAd() goes through startLoad(), which records the
 * load and then delivers an answer, parks it for answerHeld(), or files it as never answered. The
 * counters and load lists are guarded by the State's mutex, while the ads' own loaded and showing
 * flags are used without it, on the main thread.
 */
#include "platform/ads/ScriptedAdNetwork.hpp"

#include <algorithm>
#include <functional>

#include "engine/core/Engine.hpp"
#include "platform/ads/AdDelivery.hpp"

namespace pagepop::platform {

using namespace pagepop::engine;

// Declared ahead because State keeps pointers to it before the class is defined.
class ScriptedInterstitial;

struct ScriptedAdNetwork::State {
    struct Held {
        AdDelivery::Channel channel;
        std::function<void(bool, std::string)> answer;  // runs on the main thread
    };
    mutable std::mutex mutex;
    int initializeCalls = 0;
    int shows = 0;
    // Counts objects, not ads still in use: Destroy() leaves it alone and only the destructors
    // take one off.
    std::size_t live = 0;
    std::vector<Load> loads;
    std::vector<Held> held;                     // loads waiting for answerHeld()
    std::vector<AdDelivery::Channel> never;     // loads that will never be answered
    std::vector<ScriptedInterstitial*> interstitials;  // main thread only
};

namespace {

using State = ScriptedAdNetwork::State;

// Starts one load as `script` says; `answer` is called on the main thread with the result.
void startLoad(State& s, const ScriptedAdNetwork::Script& script, ScriptedAdNetwork::Kind kind, const std::string& unit,
               const AdDelivery& delivery, std::function<void(bool, std::string)> answer) {
    // Held for the whole function, since answerHeld() may swap `held` out from another thread.
    // std::mutex is not recursive, so nothing called below may lock it again.
    std::lock_guard lock(s.mutex);
    // Forget loads whose ad has gone, so a network that never answers holds nothing for them.
    std::erase_if(s.never, [](const AdDelivery::Channel& c) { return c.expired(); });
    std::erase_if(s.held, [](const State::Held& h) { return h.channel.expired(); });
    // Recorded whatever the answer will be, so loads() also lists failed, held and never answered
    // ones.
    s.loads.push_back({kind, unit});
    switch (script.answer) {
        case ScriptedAdNetwork::Answer::Succeed:
            delivery.deliver([answer] { answer(true, {}); });
            break;
        case ScriptedAdNetwork::Answer::Fail:
            delivery.deliver([answer, message = script.failMessage] { answer(false, message); });
            break;
        case ScriptedAdNetwork::Answer::Never: s.never.push_back(delivery.channel()); break;
        // The answer is parked beside its channel, so answerHeld() can post it later without
        // reaching for the ad or its script.
        case ScriptedAdNetwork::Answer::Hold: s.held.push_back({delivery.channel(), std::move(answer)}); break;
    }
}

}  // namespace

class ScriptedBanner : public BannerView {
public:
    // The script is copied into the ad here, so changing the network's script afterwards affects
    // only ads made later.
    ScriptedBanner(std::shared_ptr<State> state, const ScriptedAdNetwork::Script& script, const std::string& unit,
                   AdSize size, AdPosition position)
        : BannerView(unit, size, position), state_(std::move(state)), script_(script) {
        std::lock_guard lock(state_->mutex);
        ++state_->live;
    }
    ~ScriptedBanner() override {
        // Answers capture `this`, so the delivery is retired before the members they touch go
        // away.
        delivery_.retire();
        std::lock_guard lock(state_->mutex);
        --state_->live;
    }
    void LoadAd(const AdRequest&) override {
        // After Destroy() a load is neither recorded nor answered.
        if (delivery_.retired()) return;
        startLoad(*state_, script_, ScriptedAdNetwork::Kind::Banner, unitId(), delivery_, [this](bool ok, std::string message) {
            if (ok) {
                showing_ = true;
                OnBannerAdLoaded.raise(*this);
            } else {
                OnBannerAdLoadFailed.raise(*this, AdFailedToLoadEventArgs{std::move(message)});
            }
        });
    }
    void Destroy() override {
        delivery_.retire();
        showing_ = false;
    }
    [[nodiscard]] bool isShowing() const override { return showing_; }

private:
    std::shared_ptr<State> state_;
    ScriptedAdNetwork::Script script_;
    AdDelivery delivery_;
    bool showing_ = false;
};

class ScriptedInterstitial : public InterstitialAd {
public:
    ScriptedInterstitial(std::shared_ptr<State> state, const ScriptedAdNetwork::Script& script, const std::string& unit)
        : InterstitialAd(unit), state_(std::move(state)), script_(script) {
        std::lock_guard lock(state_->mutex);
        ++state_->live;
        state_->interstitials.push_back(this);
    }
    ~ScriptedInterstitial() override {
        delivery_.retire();
        std::lock_guard lock(state_->mutex);
        --state_->live;
        // Keeps closeShown() and interstitialShowing() from following a pointer to a dead ad.
        std::erase(state_->interstitials, this);
    }
    void LoadAd(const AdRequest&) override {
        if (delivery_.retired()) return;
        startLoad(*state_, script_, ScriptedAdNetwork::Kind::Interstitial, unitId(), delivery_,
                  [this](bool ok, std::string message) {
                      if (ok) {
                          loaded_ = true;
                          OnAdLoaded.raise(*this, AdEventArgs{});
                      } else {
                          OnAdFailedToLoad.raise(*this, AdFailedToLoadEventArgs{std::move(message)});
                      }
                  });
    }
    [[nodiscard]] bool IsLoaded() const override { return loaded_ && !delivery_.retired(); }
    void Show() override {
        // loaded_ stays true while the ad is on the screen, so it is showing_ that keeps a second
        // Show() from being counted and raising OnAdOpening again.
        if (!IsLoaded() || showing_) return;
        showing_ = true;
        {
            std::lock_guard lock(state_->mutex);
            ++state_->shows;
        }
        delivery_.deliver([this] { OnAdOpening.raise(*this, AdEventArgs{}); });
    }
    void Destroy() override {
        delivery_.retire();
        showing_ = false;
        loaded_ = false;
    }
    [[nodiscard]] bool isShowing() const override { return showing_; }
    // Called by closeShown() in the user's place. Both flags drop before the closed event is
    // handed over, so its handler finds the ad no longer loaded and has to load again before
    // another Show().
    void close() {
        showing_ = false;
        loaded_ = false;  // shown once
        delivery_.deliver([this] { OnAdClosed.raise(*this, AdEventArgs{}); });
    }

private:
    std::shared_ptr<State> state_;
    ScriptedAdNetwork::Script script_;
    AdDelivery delivery_;
    bool loaded_ = false;
    bool showing_ = false;
};

ScriptedAdNetwork::ScriptedAdNetwork() : state_(std::make_shared<State>()) {}
ScriptedAdNetwork::~ScriptedAdNetwork() = default;

void ScriptedAdNetwork::Initialize(InitComplete done) {
    {
        std::lock_guard lock(state_->mutex);
        ++state_->initializeCalls;
    }
    // With no current engine the call is still counted, but `done` is not run. The posted job owns
    // `done` and holds no pointer to the network.
    if (Engine* e = Engine::currentOrNull())
        e->post([done = std::move(done)] {
            if (done) done();
        });
}

std::unique_ptr<BannerView> ScriptedAdNetwork::createBanner(const std::string& unitId, AdSize size, AdPosition position) {
    return std::make_unique<ScriptedBanner>(state_, banners, unitId, size, position);
}

std::unique_ptr<InterstitialAd> ScriptedAdNetwork::createInterstitial(const std::string& unitId) {
    return std::make_unique<ScriptedInterstitial>(state_, interstitials, unitId);
}

void ScriptedAdNetwork::answerHeld(bool success, const std::string& failMessage) {
    std::vector<State::Held> held;
    {
        std::lock_guard lock(state_->mutex);
        // Swapped out under the lock and posted after it is released; a load held in the meantime
        // lands in the emptied list and waits for the next call.
        held.swap(state_->held);
    }
    for (auto& h : held) h.channel.post([answer = std::move(h.answer), success, failMessage] { answer(success, failMessage); });
}

bool ScriptedAdNetwork::closeShown() {
    // Stops at the first one showing, in order of creation, so two open interstitials take two
    // calls.
    for (ScriptedInterstitial* i : state_->interstitials)
        if (i->isShowing()) {
            i->close();
            return true;
        }
    return false;
}

int ScriptedAdNetwork::initializeCalls() const {
    std::lock_guard lock(state_->mutex);
    return state_->initializeCalls;
}

std::vector<ScriptedAdNetwork::Load> ScriptedAdNetwork::loads() const {
    std::lock_guard lock(state_->mutex);
    return state_->loads;
}

std::size_t ScriptedAdNetwork::liveAds() const {
    std::lock_guard lock(state_->mutex);
    return state_->live;
}

std::size_t ScriptedAdNetwork::unansweredLoads() const {
    std::lock_guard lock(state_->mutex);
    // Loads of ads that have gone leave the lists only when another load starts, so they are
    // skipped here. Two never answered loads, one of them with its ad gone, plus one held load
    // with a living ad give 2.
    const auto alive = [](const AdDelivery::Channel& c) { return !c.expired(); };
    return static_cast<std::size_t>(std::count_if(state_->never.begin(), state_->never.end(), alive) +
                                    std::count_if(state_->held.begin(), state_->held.end(),
                                                  [&](const State::Held& h) { return alive(h.channel); }));
}

int ScriptedAdNetwork::shows() const {
    std::lock_guard lock(state_->mutex);
    return state_->shows;
}

bool ScriptedAdNetwork::interstitialShowing() const {
    for (const ScriptedInterstitial* i : state_->interstitials)
        if (i->isShowing()) return true;
    return false;
}

}  // namespace pagepop::platform

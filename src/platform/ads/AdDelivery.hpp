#pragma once
#include <functional>
#include <memory>

#include "engine/core/WorkQueue.hpp"

namespace pagepop::platform {

// Brings an ad's callbacks to the main thread: work posted through it goes to the engine's
// work queue and runs at the start of the next frame, but only if the ad still lives then.
// An ad owns one and retires it when it is destroyed; pending and later work is then
// dropped, so nothing reaches a destroyed ad.
class AdDelivery {
public:
    // A copy that a load in flight takes along to another thread; safe to use from any.
    class Channel {
    public:
        void post(std::function<void()> work) const;
        // True once the ad was destroyed: a worker can give up early.
        [[nodiscard]] bool expired() const { return alive_.expired(); }

    private:
        friend class AdDelivery;
        std::shared_ptr<engine::WorkQueue> queue_;
        std::weak_ptr<const int> alive_;
    };

    // The current engine's queue (none outside an engine: the work is dropped).
    AdDelivery();
    explicit AdDelivery(std::shared_ptr<engine::WorkQueue> queue);
    AdDelivery(const AdDelivery&) = delete;
    AdDelivery& operator=(const AdDelivery&) = delete;

    // Main thread, like retire().
    [[nodiscard]] Channel channel() const;
    void deliver(std::function<void()> work) const { channel().post(std::move(work)); }
    void retire() { alive_.reset(); }
    [[nodiscard]] bool retired() const { return !alive_; }

private:
    std::shared_ptr<engine::WorkQueue> queue_;
    std::shared_ptr<const int> alive_ = std::make_shared<const int>(0);
};

}  // namespace pagepop::platform

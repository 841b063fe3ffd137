/*
 * Ties posted work to the life of an ad: a channel holds only a weak reference to the ad's token,
 * so resetting the token cancels what is still queued.
 */
#include "platform/ads/AdDelivery.hpp"

#include "engine/core/Engine.hpp"

namespace pagepop::platform {

using namespace pagepop::engine;

AdDelivery::AdDelivery() {
    if (Engine* e = Engine::currentOrNull()) queue_ = e->workQueue();
}

AdDelivery::AdDelivery(std::shared_ptr<WorkQueue> queue) : queue_(std::move(queue)) {}

AdDelivery::Channel AdDelivery::channel() const {
    Channel c;
    c.queue_ = queue_;
    c.alive_ = alive_;
    return c;
}

void AdDelivery::Channel::post(std::function<void()> work) const {
    if (!queue_ || alive_.expired()) return;
    queue_->post([alive = alive_, work = std::move(work)] {
        // Asked again because the ad may be retired between posting and running.
        if (!alive.expired()) work();
    });
}

}  // namespace pagepop::platform

/*
 * Drives HttpService::poll() from the frame loop; HttpService calls ensure() before each send, so
 * a new request has a pump to advance it.
 */
#include "app/net/HttpPump.hpp"

#include "app/net/HttpService.hpp"
#include "engine/core/SingleInstance.hpp"

namespace pagepop::app {

using namespace pagepop::engine;

HttpPump::HttpPump() { setFramePhase(FramePhase::Transfers); }

HttpPump& HttpPump::ensure() { return SingleInstance<HttpPump>::get("HttpPump"); }

void HttpPump::onCreate() {
    if (!SingleInstance<HttpPump>::claim(*this)) destroy();
}

void HttpPump::onUpdate() { HttpService::poll(); }

}  // namespace pagepop::app

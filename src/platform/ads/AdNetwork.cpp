/*
 * Keeps the current network in a function-local static, so the slot exists whenever it is first
 * asked for, whatever order other statics are initialised in.
 */
#include "platform/ads/AdNetwork.hpp"

#include "platform/ads/HouseAdNetwork.hpp"

namespace pagepop::platform {
namespace {

std::unique_ptr<AdNetwork>& slot() {
    static std::unique_ptr<AdNetwork> network;
    return network;
}

}  // namespace

AdNetwork& AdNetwork::current() {
    auto& n = slot();
    if (!n) n = HouseAdNetwork::fromSettings();
    return *n;
}

void AdNetwork::setCurrent(std::unique_ptr<AdNetwork> network) { slot() = std::move(network); }

}  // namespace pagepop::platform

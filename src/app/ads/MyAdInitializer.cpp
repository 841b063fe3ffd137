/*
 * Initializes the current ad network with an empty completion callback, so nothing here waits for
 * it to finish.
 */
#include "app/ads/MyAdInitializer.hpp"

#include "platform/ads/AdNetwork.hpp"

namespace pagepop::app {

void MyAdInitializer::onStart() {
    platform::AdNetwork::current().Initialize([] {});
}

}  // namespace pagepop::app

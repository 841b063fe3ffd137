/*
 * Registers the target with the TrackingDriver on start and unregisters it on destruction if
 * existing() returns a driver.
 */
#include "platform/ar/ImageTargetBehaviour.hpp"

#include "platform/ar/TrackingDriver.hpp"

namespace pagepop::platform {

void ImageTargetBehaviour::onStart() { TrackingDriver::instance().registerTarget(*this); }

void ImageTargetBehaviour::onDestroy() {
    if (TrackingDriver* driver = TrackingDriver::existing()) driver->unregisterTarget(*this);
}

}  // namespace pagepop::platform

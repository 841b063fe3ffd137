/*
 * Registers the component with the tracking driver on start and withdraws it on destruction,
 * without creating a driver for that.
 */
#include "platform/camera/ImageTargetBehaviour.hpp"

#include "platform/camera/TrackingDriver.hpp"

namespace pagepop::platform {

void ImageTargetBehaviour::onStart() { TrackingDriver::instance().registerTarget(*this); }

void ImageTargetBehaviour::onDestroy() {
    if (TrackingDriver* driver = TrackingDriver::existing()) driver->unregisterTarget(*this);
}

}  // namespace pagepop::platform

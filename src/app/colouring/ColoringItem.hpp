#pragma once
#include <string>

#include "engine/core/Handle.hpp"

namespace pagepop::app {

class SwitchTexture;

// One colourable item of a scene: a printed page's colouring component and its name.
struct ColoringItem {
    // The file name of its saved colouring, and the event id of an upload.
    std::string itemName;
    engine::Handle<SwitchTexture> coloringObject;
};

}  // namespace pagepop::app

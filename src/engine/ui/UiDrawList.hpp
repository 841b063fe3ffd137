#pragma once
#include <vector>

#include "engine/render/UiQuad.hpp"

namespace pagepop::engine {

class Engine;

// The UI of the engine's loaded scenes in draw order (hierarchy order, parents before
// children), skipping inactive objects, disabled elements and fully transparent ones.
[[nodiscard]] std::vector<UiQuad> collectUiDrawList(Engine& engine);

}  // namespace pagepop::engine

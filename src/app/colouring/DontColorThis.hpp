#pragma once
#include "engine/core/Component.hpp"

namespace pagepop::app {

// Marks a renderer of a model that keeps its own texture: the colouring capture neither
// clears it on reset nor dresses it in the captured colouring. No fields, no behaviour.
class DontColorThis : public engine::Component {};

}  // namespace pagepop::app

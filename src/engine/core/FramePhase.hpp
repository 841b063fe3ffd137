#pragma once

namespace pagepop::engine {

// Where a component's per-frame calls fall in the frame. Phases run in this order; within a
// phase, by execution order (lower first), then creation order.
enum class FramePhase {
    Transfers,  // what other threads and the network handed over, before anything reads it
    Sensors,    // picture and pose sources that the app's components read in the same frame
    Default,    // everything else, the app's components
};

}  // namespace pagepop::engine

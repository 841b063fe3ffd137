#pragma once
#include <cstdint>

namespace pagepop::engine {

// Names one started routine. It stays valid as a name after the routine ends; ask the
// owning component's isRunning() whether it still runs. Empty when nothing was started.
struct RoutineHandle {
    std::uint32_t slot = 0;
    std::uint32_t generation = 0;
    explicit operator bool() const { return generation != 0; }
    bool operator==(const RoutineHandle&) const = default;
};

}  // namespace pagepop::engine

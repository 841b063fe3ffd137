#pragma once
#include <cstdint>
#include <vector>

namespace pagepop::engine {

// A versioned slot id: the slot index and the generation it was handed out with.
// Generation 0 never names a live slot, so a default id is empty.
struct HandleId {
    std::uint32_t index = 0;
    std::uint32_t generation = 0;
    explicit operator bool() const { return generation != 0; }
    bool operator==(const HandleId&) const = default;
};

// The table that handles of scene objects and components look through. A slot's generation
// goes up when its target is destroyed, so every older id reads as gone. Main thread only;
// shared by all engines, so a handle kept past its engine still reads as gone.
class HandleRegistry {
public:
    static HandleId acquire(void* target);
    static void release(HandleId id);
    [[nodiscard]] static void* resolve(HandleId id) {
        const auto& slots = table();
        if (id.index >= slots.size()) return nullptr;
        const Slot& s = slots[id.index];
        return s.generation == id.generation ? s.target : nullptr;
    }

private:
    struct Slot {
        void* target = nullptr;
        std::uint32_t generation = 1;
    };
    static std::vector<Slot>& table();
};

}  // namespace pagepop::engine

/*
 * Hands out numbered slots for live targets and recycles them through a free list, so the table
 * grows only when no released slot is waiting.
 */
#include "engine/core/HandleRegistry.hpp"

namespace pagepop::engine {

namespace {
std::vector<std::uint32_t>& freeSlots() {
    static auto* list = new std::vector<std::uint32_t>();  // never freed: handles may be read during exit
    return *list;
}
}  // namespace

std::vector<HandleRegistry::Slot>& HandleRegistry::table() {
    static auto* slots = new std::vector<Slot>();
    return *slots;
}

HandleId HandleRegistry::acquire(void* target) {
    auto& slots = table();
    auto& free = freeSlots();
    std::uint32_t index;
    if (!free.empty()) {
        index = free.back();
        free.pop_back();
    } else {
        index = static_cast<std::uint32_t>(slots.size());
        slots.emplace_back();
    }
    slots[index].target = target;
    return {index, slots[index].generation};
}

void HandleRegistry::release(HandleId id) {
    auto& slots = table();
    // A second release of the same id stops here because the generation has moved on; otherwise
    // the slot would enter the free list twice and two targets would share it.
    if (!id || id.index >= slots.size() || slots[id.index].generation != id.generation) return;
    Slot& s = slots[id.index];
    s.target = nullptr;
    if (++s.generation == 0) s.generation = 1;  // 0 means "no handle"
    freeSlots().push_back(id.index);
}

}  // namespace pagepop::engine

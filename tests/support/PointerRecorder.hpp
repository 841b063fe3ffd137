/*
 * Keeps the down, drag and up events sent to a component in one list, in arrival order, so a test
 * can check both their number and their sequence.
 */
#pragma once
#include <vector>

#include "engine/core/Component.hpp"

namespace pagepop::test {

// Records every pointer event its object receives.
class PointerRecorder : public engine::Component {
public:
    // The phase is set by the callback that ran, not read from the event.
    struct Entry {
        engine::PointerPhase phase;
        engine::PointerEvent event;
    };
    std::vector<Entry> events;

    [[nodiscard]] int count(engine::PointerPhase p) const {
        int n = 0;
        for (const Entry& e : events) n += e.phase == p;
        return n;
    }

protected:
    void onPointerDown(const engine::PointerEvent& e) override { events.push_back({engine::PointerPhase::Down, e}); }
    void onDrag(const engine::PointerEvent& e) override { events.push_back({engine::PointerPhase::Drag, e}); }
    void onPointerUp(const engine::PointerEvent& e) override { events.push_back({engine::PointerPhase::Up, e}); }
};

}  // namespace pagepop::test

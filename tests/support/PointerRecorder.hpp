#pragma once
#include <vector>

#include "engine/core/Component.hpp"

namespace pagepop::test {

// Records every pointer event its object receives.
class PointerRecorder : public Component {
public:
    struct Entry {
        PointerPhase phase;
        PointerEvent event;
    };
    std::vector<Entry> events;

    [[nodiscard]] int count(PointerPhase p) const {
        int n = 0;
        for (const Entry& e : events) n += e.phase == p;
        return n;
    }

protected:
    void onPointerDown(const PointerEvent& e) override { events.push_back({PointerPhase::Down, e}); }
    void onDrag(const PointerEvent& e) override { events.push_back({PointerPhase::Drag, e}); }
    void onPointerUp(const PointerEvent& e) override { events.push_back({PointerPhase::Up, e}); }
};

}  // namespace pagepop::test

#pragma once
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/Component.hpp"

namespace pagepop::test {

using namespace pagepop::engine;

// Where recorders write what happened, as "tag:event" entries.
struct Journal {
    std::vector<std::string> entries;
    void add(std::string entry) { entries.push_back(std::move(entry)); }
    [[nodiscard]] std::string text() const {
        std::string out;
        for (const auto& e : entries) out += (out.empty() ? "" : " ") + e;
        return out;
    }
    // The entries since the last call.
    std::string take() {
        std::string out = text();
        entries.clear();
        return out;
    }
};

// A component that writes each lifecycle call to a journal, can throw in a chosen call,
// and can run an action after a chosen call.
class Recorder : public Component {
public:
    Recorder(Journal& journal, std::string tag, bool startEnabled = true)
        : journal_(journal), tag_(std::move(tag)) {
        setEnabled(startEnabled);
    }

    std::string throwIn;                                    // a call name, e.g. "update"
    std::map<std::string, std::function<void()>> actions;  // run after the call is noted
    bool recordUpdates = true;

    void note(const std::string& event) {
        if (!recordUpdates && (event == "update" || event == "fixed")) return;
        journal_.add(tag_ + ":" + event);
        if (auto it = actions.find(event); it != actions.end()) it->second();
        if (throwIn == event) throw std::runtime_error("boom in " + tag_ + " " + event);
    }

protected:
    void onCreate() override { note("create"); }
    void onEnable() override { note("enable"); }
    void onStart() override { note("start"); }
    void onUpdate() override { note("update"); }
    void onFixedUpdate() override { note("fixed"); }
    void onDisable() override { note("disable"); }
    void onDestroy() override { note("destroy"); }
    void onPointerDown(const PointerEvent& e) override { note("down" + std::to_string(e.pointerId)); }
    void onDrag(const PointerEvent& e) override { note("drag" + std::to_string(e.pointerId)); }
    void onPointerUp(const PointerEvent& e) override { note("up" + std::to_string(e.pointerId)); }
    void onPause(bool paused) override { note(paused ? "pause" : "resume"); }

private:
    Journal& journal_;
    std::string tag_;
};

// Counts its own destructions, to show that a routine's locals are destroyed.
struct Guard {
    explicit Guard(int& destroyed) : destroyed_(&destroyed) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { ++*destroyed_; }
    int* destroyed_;
};

}  // namespace pagepop::test

#pragma once
#include <coroutine>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "engine/core/RoutineHandle.hpp"

namespace pagepop::engine {

class Component;

// Keeps every running frame routine of one engine and resumes them at the frame's wait
// points. Waits go into plain vectors and resuming calls the coroutine directly, so a
// step costs no allocation once the vectors have grown. Main thread only.
class RoutineScheduler {
public:
    RoutineScheduler() = default;
    RoutineScheduler(const RoutineScheduler&) = delete;
    RoutineScheduler& operator=(const RoutineScheduler&) = delete;
    ~RoutineScheduler();

    // Takes over `root` (a routine not yet begun), runs its first step and returns its handle.
    RoutineHandle start(Component& owner, std::coroutine_handle<> root, const std::string* name);
    // Ends the routine where it stands (its locals are destroyed). A routine that is
    // running its step right now ends when that step returns.
    void stop(RoutineHandle handle);
    void stopAll(Component& owner);
    void stopNamed(Component& owner, const std::string& name);
    [[nodiscard]] bool running(RoutineHandle handle) const;
    [[nodiscard]] std::size_t liveCount() const { return live_; }

    // The frame clock the waits measure against; the engine sets it at the start of a frame.
    void setClock(std::int64_t frame, double scaledTime) {
        frame_ = frame;
        time_ = scaledTime;
    }
    // Resumes routines waiting for the next frame or for seconds that are due, in the order
    // they began waiting. Seconds are not due while `timeScale` is 0.
    void resumeDue(float timeScale);
    // Resumes routines waiting for the end of the frame.
    void resumeEndOfFrame();

    // Called by the waits from inside a suspended routine step.
    void waitNextFrame(std::uint32_t slot, std::uint32_t generation, std::coroutine_handle<> at) {
        Slot& s = slots_[slot];
        s.resumePoint = at;
        s.waitsSeconds = false;
        waits_.push_back({slot, generation, static_cast<double>(frame_)});
    }
    void waitSeconds(std::uint32_t slot, std::uint32_t generation, std::coroutine_handle<> at, float seconds) {
        Slot& s = slots_[slot];
        s.resumePoint = at;
        s.waitsSeconds = true;
        waits_.push_back({slot, generation, time_ + (seconds > 0.0f ? seconds : 0.0f)});
    }
    void waitEndOfFrame(std::uint32_t slot, std::uint32_t generation, std::coroutine_handle<> at) {
        slots_[slot].resumePoint = at;
        endOfFrame_.push_back({slot, generation, 0.0});
    }
    // A routine step let an exception escape: logged, the routine ends.
    void failed(std::uint32_t slot, std::uint32_t generation, const std::exception_ptr& error);

private:
    // Small on purpose: a frame walks these for every waiting routine.
    struct Slot {
        std::coroutine_handle<> root;
        std::coroutine_handle<> resumePoint;
        Component* owner = nullptr;
        std::uint32_t generation = 1;
        bool inUse = false;
        bool running = false;
        bool stopRequested = false;
        bool waitsSeconds = false;  // what its one pending wait in waits_ is
    };
    struct Wait {
        std::uint32_t slot;
        std::uint32_t generation;
        double at;  // seconds wait: scaled time when due; next-frame wait: the frame it began in
    };

    void resume(std::uint32_t slot);
    void finish(std::uint32_t slot);

    std::vector<Slot> slots_;
    std::vector<const std::string*> names_;  // by slot: the name it was started by, if any
    std::vector<std::uint32_t> free_;
    std::vector<Wait> waits_;
    std::vector<Wait> endOfFrame_;
    std::vector<Wait> processing_;  // reused between frames
    std::vector<Wait> kept_;
    std::int64_t frame_ = 0;
    double time_ = 0.0;
    std::size_t live_ = 0;
};

}  // namespace pagepop::engine

/*
 * Runs coroutine routines in a table of reusable slots. start fills a slot and runs the first
 * step; each step either queues a wait, which resumeDue or resumeEndOfFrame later picks up, or
 * ends the routine, after which finish frees the slot. A slot's generation changes when it is
 * freed, so old handles and queued waits for it are recognised as stale and skipped. The owner
 * component keeps a list of its slot indices, which start and finish keep in step with the table.
 */
#include "engine/core/RoutineScheduler.hpp"

#include <algorithm>

#include "engine/core/Component.hpp"
#include "engine/core/Log.hpp"
#include "engine/core/Routine.hpp"

namespace pagepop::engine {

namespace {
// Seconds waits treat times this close to due as due, so float frame times that add up to
// the wait do not come out a frame late.
constexpr double kDueSlack = 1e-5;
}  // namespace

RoutineScheduler::~RoutineScheduler() {
    for (Slot& s : slots_)
        if (s.inUse && s.root) {
            // The slot is emptied before destroy, so a local's destructor that calls stop finds
            // nothing left to end.
            auto root = std::exchange(s.root, {});
            s.inUse = false;
            root.destroy();
        }
}

RoutineHandle RoutineScheduler::start(Component& owner, std::coroutine_handle<> root, const std::string* name) {
    std::uint32_t index;
    if (!free_.empty()) {
        index = free_.back();
        free_.pop_back();
    } else {
        index = static_cast<std::uint32_t>(slots_.size());
        slots_.emplace_back();
        names_.push_back(nullptr);
    }
    Slot& s = slots_[index];
    s.root = root;
    s.resumePoint = root;
    s.owner = &owner;
    // Only the pointer is stored, and stopNamed and failed read through it later, so the string
    // must outlive the routine.
    names_[index] = name;
    s.inUse = true;
    s.running = false;
    s.stopRequested = false;
    auto& promise = Routine::CoroutineHandle::from_address(root.address()).promise();
    promise.scheduler = this;
    promise.slot = index;
    promise.generation = s.generation;
    owner.routineSlots_.push_back(index);
    ++live_;
    // Built before the first step, because that step may end the routine and change the
    // generation, or grow the table and leave s dangling. In the first case the caller gets a
    // handle for which running() is false.
    const RoutineHandle handle{index, s.generation};
    resume(index);
    return handle;
}

void RoutineScheduler::resume(std::uint32_t index) {
    // This may be the handle of a nested routine that is waiting, not the root. Whether the whole
    // routine has ended is therefore asked of the root below.
    const std::coroutine_handle<> at = slots_[index].resumePoint;
    slots_[index].running = true;
    at.resume();
    Slot& s = slots_[index];  // the table may have grown during the step
    s.running = false;
    if (s.stopRequested || s.root.done()) finish(index);
}

void RoutineScheduler::finish(std::uint32_t index) {
    Slot& s = slots_[index];
    const std::coroutine_handle<> root = s.root;
    Component* owner = s.owner;
    s.root = {};
    s.resumePoint = {};
    s.owner = nullptr;
    names_[index] = nullptr;
    s.inUse = false;
    s.stopRequested = false;
    // Makes existing handles and queued waits for this slot stale. Zero is skipped on wrap-around
    // because a RoutineHandle with generation 0 counts as empty.
    if (++s.generation == 0) s.generation = 1;
    free_.push_back(index);
    --live_;
    if (owner) {
        auto& list = owner->routineSlots_;
        // Order in the list does not matter, so the last entry fills the gap.
        if (auto it = std::find(list.begin(), list.end(), index); it != list.end()) {
            *it = list.back();
            list.pop_back();
        }
    }
    // Last, because the locals' destructors run here and may call back into the scheduler.
    root.destroy();
}

void RoutineScheduler::stop(RoutineHandle handle) {
    if (!handle || handle.slot >= slots_.size()) return;
    Slot& s = slots_[handle.slot];
    if (!s.inUse || s.generation != handle.generation) return;
    // A coroutine must not be destroyed while it is executing, so a running one is only marked and
    // resume finishes it once the step returns.
    if (s.running)
        s.stopRequested = true;
    else
        finish(handle.slot);
}

bool RoutineScheduler::running(RoutineHandle handle) const {
    if (!handle || handle.slot >= slots_.size()) return false;
    const Slot& s = slots_[handle.slot];
    return s.inUse && s.generation == handle.generation && !s.stopRequested;
}

void RoutineScheduler::stopAll(Component& owner) {
    if (owner.routineSlots_.empty()) return;
    // A copy, because finish removes entries from the owner's own list. Destructors run by finish
    // may also free or reuse later slots, which is why each slot's owner is checked again.
    const std::vector<std::uint32_t> slots = owner.routineSlots_;
    for (std::uint32_t index : slots) {
        Slot& s = slots_[index];
        if (!s.inUse || s.owner != &owner) continue;
        if (s.running) {
            // Ends when its step returns; it no longer counts as the owner's.
            s.stopRequested = true;
            s.owner = nullptr;
        } else {
            finish(index);
        }
    }
    owner.routineSlots_.clear();
}

void RoutineScheduler::stopNamed(Component& owner, const std::string& name) {
    const std::vector<std::uint32_t> slots = owner.routineSlots_;
    for (std::uint32_t index : slots) {
        Slot& s = slots_[index];
        if (s.inUse && s.owner == &owner && names_[index] && *names_[index] == name) stop({index, s.generation});
    }
}

void RoutineScheduler::resumeDue(float timeScale) {
    if (waits_.empty()) return;
    processing_.clear();
    std::swap(processing_, waits_);  // waits begun from here on go to the next round
    kept_.clear();
    const bool secondsRun = timeScale > 0.0f;
    for (const Wait& w : processing_) {
        const Slot& s = slots_[w.slot];
        if (!s.inUse || s.generation != w.generation || s.stopRequested) continue;
        // A wait begun in frame 7 has at = 7 and is due from frame 8. A 0.5 second wait begun at
        // time 10 has at = 10.5 and is already due at 10.499995, thanks to the slack.
        const bool due = s.waitsSeconds ? secondsRun && time_ + kDueSlack >= w.at : static_cast<double>(frame_) > w.at;
        if (!due) {
            kept_.push_back(w);
            continue;
        }
        resume(w.slot);
    }
    if (!kept_.empty()) {
        // Still-waiting ones began before every wait added during this round.
        kept_.insert(kept_.end(), waits_.begin(), waits_.end());
        std::swap(waits_, kept_);
    }
}

void RoutineScheduler::resumeEndOfFrame() {
    if (endOfFrame_.empty()) return;
    processing_.clear();
    // A routine that waits for the end of frame again lands in the emptied list and runs at the
    // next call, not in this loop.
    std::swap(processing_, endOfFrame_);
    for (const Wait& w : processing_) {
        const Slot& s = slots_[w.slot];
        if (!s.inUse || s.generation != w.generation || s.stopRequested) continue;
        resume(w.slot);
    }
}

void RoutineScheduler::failed(std::uint32_t index, std::uint32_t generation, const std::exception_ptr& error) {
    std::string context = "routine";
    if (index < slots_.size() && slots_[index].generation == generation) {
        const Slot& s = slots_[index];
        if (names_[index]) context += " '" + *names_[index] + "'";
        // The owner is null when stopAll ran during this step.
        if (s.owner) context += " of " + s.owner->describe();
    }
    Log::exception(context, error);
}

}  // namespace pagepop::engine

#pragma once
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace pagepop::engine {

// Work handed to the main thread from any thread; the engine runs it at the start of the
// next frame. Hold it through a shared_ptr from long-lived workers: posting after the
// engine has gone is harmless (the work is dropped unrun).
class WorkQueue {
public:
    void post(std::function<void()> work) {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(work));
    }
    // Everything posted so far, in posting order; the queue is empty afterwards.
    [[nodiscard]] std::vector<std::function<void()>> takeAll() {
        std::lock_guard lock(mutex_);
        return std::exchange(items_, {});
    }
    [[nodiscard]] std::size_t size() const {
        std::lock_guard lock(mutex_);
        return items_.size();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::function<void()>> items_;
};

}  // namespace pagepop::engine

#pragma once
#include <coroutine>
#include <exception>
#include <utility>

#include "engine/core/RoutineScheduler.hpp"

namespace pagepop::engine {

// A frame routine: a coroutine that a component starts with startRoutine() and that waits
// with `co_await nextFrame()`, `co_await endOfFrame()` or `co_await waitSeconds(s)`.
// Creating one runs nothing; starting it runs its first step at once. A routine may also
// `co_await` another Routine, which then runs as part of it (its exceptions rise into the
// awaiting routine). A routine that is never started is destroyed with this object.
// Make routines from member functions or capture-free lambdas and pass what they need as
// parameters: a capturing lambda's captures die with the lambda, before the routine resumes.
class Routine {
public:
    struct promise_type;
    using CoroutineHandle = std::coroutine_handle<promise_type>;

    struct promise_type {
        RoutineScheduler* scheduler = nullptr;
        std::uint32_t slot = 0;
        std::uint32_t generation = 0;
        std::coroutine_handle<> continuation;  // the awaiting routine, for a nested one
        std::exception_ptr error;              // kept for the awaiting routine

        Routine get_return_object() noexcept { return Routine(CoroutineHandle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct FinalAwaiter {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(CoroutineHandle h) noexcept {
                auto next = h.promise().continuation;
                return next ? next : std::noop_coroutine();
            }
            void await_resume() noexcept {}
        };
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept {
            if (continuation || !scheduler)
                error = std::current_exception();
            else
                scheduler->failed(slot, generation, std::current_exception());
        }
    };

    Routine() = default;
    Routine(Routine&& o) noexcept : h_(std::exchange(o.h_, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            if (h_) h_.destroy();
            h_ = std::exchange(o.h_, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() {
        if (h_) h_.destroy();
    }

    [[nodiscard]] bool valid() const { return static_cast<bool>(h_); }
    // Hands the coroutine over (to the scheduler); this object is empty afterwards.
    [[nodiscard]] CoroutineHandle release() { return std::exchange(h_, {}); }

    struct NestedAwaiter {
        CoroutineHandle child;
        bool await_ready() const noexcept { return !child || child.done(); }
        std::coroutine_handle<> await_suspend(CoroutineHandle parent) noexcept {
            auto& c = child.promise();
            const auto& p = parent.promise();
            c.scheduler = p.scheduler;
            c.slot = p.slot;
            c.generation = p.generation;
            c.continuation = parent;
            return child;
        }
        void await_resume() const {
            if (child && child.promise().error) std::rethrow_exception(child.promise().error);
        }
    };
    NestedAwaiter operator co_await() && noexcept { return {h_}; }

private:
    explicit Routine(CoroutineHandle h) : h_(h) {}
    CoroutineHandle h_;
};

// Resumes in the next frame, after the per-frame calls.
struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::CoroutineHandle h) const noexcept {
        auto& p = h.promise();
        p.scheduler->waitNextFrame(p.slot, p.generation, h);
    }
    void await_resume() const noexcept {}
};

// Resumes after rendering, in the same frame (the rendered screen can be read then).
struct EndOfFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::CoroutineHandle h) const noexcept {
        auto& p = h.promise();
        p.scheduler->waitEndOfFrame(p.slot, p.generation, h);
    }
    void await_resume() const noexcept {}
};

// Resumes after the per-frame calls of the first frame in which `seconds` of scaled time
// have passed; never while the time scale is 0.
struct WaitSeconds {
    float seconds = 0.0f;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::CoroutineHandle h) const noexcept {
        auto& p = h.promise();
        p.scheduler->waitSeconds(p.slot, p.generation, h, seconds);
    }
    void await_resume() const noexcept {}
};

[[nodiscard]] inline NextFrame nextFrame() { return {}; }
[[nodiscard]] inline EndOfFrame endOfFrame() { return {}; }
[[nodiscard]] inline WaitSeconds waitSeconds(float seconds) { return {seconds}; }

}  // namespace pagepop::engine

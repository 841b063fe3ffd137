/*
 * Passes log lines to standard error while echo is on, then to the subscribed hooks. The public
 * helpers all funnel into write, which adds a stack trace for the severe kinds and raises the hook
 * event on the calling thread. The echo switch, the hook list and the mutex around stderr are
 * shared by the whole process, while the hook depth is kept per thread.
 */
#include "engine/core/Log.hpp"

#include <execinfo.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace pagepop::engine {

namespace {

using HookEvent = Event<const std::string&, const std::string&, LogKind>;

// Leaked on purpose: lines may be written while static objects are being destroyed.
HookEvent& hooks() {
    static auto* e = new HookEvent();
    return *e;
}
std::mutex& stderrMutex() {
    static auto* m = new std::mutex();
    return *m;
}
std::atomic<bool> echo{true};
thread_local int hookDepth = 0;

std::string stackTrace() {
    void* frames[48];
    const int n = ::backtrace(frames, 48);
    char** symbols = ::backtrace_symbols(frames, n);
    std::string out;
    if (!symbols) return "no stack trace";
    for (int i = 2; i < n; ++i) {  // skip this function and Log::write
        out += symbols[i];
        out += '\n';
    }
    // backtrace_symbols returns one malloc'd block that holds the strings too, so a single free
    // releases everything.
    std::free(symbols);
    return out;
}

}  // namespace

std::string_view logKindName(LogKind kind) {
    switch (kind) {
        case LogKind::Information: return "info";
        case LogKind::Warning: return "warning";
        case LogKind::Error: return "error";
        case LogKind::Exception: return "exception";
        case LogKind::Assertion: return "assertion";
    }
    return "?";
}

void Log::write(LogKind kind, std::string_view text) {
    // A string_view need not end in a zero byte, which %s relies on, and the hooks take a
    // std::string.
    const std::string message(text);
    if (echo.load(std::memory_order_relaxed)) {
        const std::string_view k = logKindName(kind);
        std::lock_guard lock(stderrMutex());
        std::fprintf(stderr, "[%.*s] %s\n", static_cast<int>(k.size()), k.data(), message.c_str());
    }
    // The stderr lock is already released here, so a hook that logs can take it again. Such a
    // nested line has depth 1 and stops at this check; without it the hook would be raised again
    // endlessly.
    if (hookDepth > 0 || hooks().empty()) return;
    const bool traced = kind == LogKind::Error || kind == LogKind::Exception || kind == LogKind::Assertion;
    const std::string trace = traced ? stackTrace() : std::string();
    // Restores the depth even when raise exits by an exception; otherwise this thread would stop
    // reaching the hooks.
    struct Depth {
        Depth() { ++hookDepth; }
        ~Depth() { --hookDepth; }
    } depth;
    hooks().raise(message, trace, kind);
}

void Log::exception(std::string_view context, const std::exception_ptr& error) {
    write(LogKind::Exception, std::string(context) + ": " + describe(error));
}

std::string Log::describe(const std::exception_ptr& error) {
    if (!error) return "no exception";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an exception that is not a std::exception";
    }
}

EventToken Log::addHook(Hook hook) {
    // Each hook is contained on its own, so one that throws costs the others nothing.
    return hooks().subscribe([hook = std::move(hook)](const std::string& m, const std::string& t, LogKind k) {
        try {
            hook(m, t, k);
        } catch (...) {
            // Prints directly and not through write, so reporting a failing hook involves no
            // hooks.
            std::lock_guard lock(stderrMutex());
            std::fprintf(stderr, "[error] a log hook threw: %s\n", describe(std::current_exception()).c_str());
        }
    });
}
bool Log::removeHook(EventToken token) { return hooks().unsubscribe(token); }
void Log::setEchoToStandardError(bool on) { echo.store(on); }

}  // namespace pagepop::engine

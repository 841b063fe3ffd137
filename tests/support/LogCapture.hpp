/*
 * Collects log output in memory so a test can look at it afterwards. A hook registered on
 * construction copies each line into a list, the queries read that list, and destruction removes
 * the hook. One mutex guards the list for both sides.
 */
#pragma once
#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Log.hpp"

namespace pagepop::test {

// Records every log line written while it lives (from any thread).
class LogCapture {
public:
    struct Line {
        std::string message;
        std::string stackTrace;
        engine::LogKind kind;
    };

    LogCapture()
        : token_(engine::Log::addHook([this](const std::string& m, const std::string& t, engine::LogKind k) {
              std::lock_guard lock(mutex_);
              lines_.push_back({m, t, k});
          })) {}
    ~LogCapture() { engine::Log::removeHook(token_); }
    // The hook holds the address of this one object; a copy would share its token and remove the
    // hook early.
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    [[nodiscard]] std::vector<Line> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    [[nodiscard]] std::size_t count(engine::LogKind kind) const {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(
            std::count_if(lines_.begin(), lines_.end(), [&](const Line& l) { return l.kind == kind; }));
    }
    // Lines of `kind` whose message contains `fragment`.
    [[nodiscard]] std::size_t count(engine::LogKind kind, std::string_view fragment) const {
        std::lock_guard lock(mutex_);
        return static_cast<std::size_t>(std::count_if(lines_.begin(), lines_.end(), [&](const Line& l) {
            return l.kind == kind && l.message.find(fragment) != std::string::npos;
        }));
    }
    // Takes no lock itself, since count() does and the mutex is not recursive.
    [[nodiscard]] bool contains(engine::LogKind kind, std::string_view fragment) const { return count(kind, fragment) > 0; }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
    // Must stay the last member: registering the hook initialises it, and by then the mutex and
    // the list the hook uses already exist.
    engine::EventToken token_;
};

}  // namespace pagepop::test

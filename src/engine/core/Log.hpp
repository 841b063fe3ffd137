#pragma once
#include <exception>
#include <functional>
#include <string>
#include <string_view>

#include "engine/core/Event.hpp"

namespace pagepop::engine {

enum class LogKind { Information, Warning, Error, Exception, Assertion };

[[nodiscard]] std::string_view logKindName(LogKind kind);

// The app's log. Every line goes to standard error and to every hook as
// (message, stack trace, kind). Any thread may write; hooks run on the writing thread.
// A line written from inside a hook goes to standard error only, so a hook that logs
// cannot feed itself. Stack traces are taken for error, exception and assertion lines.
class Log {
public:
    using Hook = std::function<void(const std::string& message, const std::string& stackTrace, LogKind kind)>;

    static void info(std::string_view message) { write(LogKind::Information, message); }
    static void warning(std::string_view message) { write(LogKind::Warning, message); }
    static void error(std::string_view message) { write(LogKind::Error, message); }
    static void assertion(std::string_view message) { write(LogKind::Assertion, message); }
    // An exception line: `context` (where it was caught) followed by the exception's text.
    static void exception(std::string_view context, const std::exception_ptr& error);
    static void exception(std::string_view message) { write(LogKind::Exception, message); }
    static void write(LogKind kind, std::string_view message);

    static EventToken addHook(Hook hook);
    static bool removeHook(EventToken token);

    // Turns the standard-error copy off and on (tools that print their own output).
    static void setEchoToStandardError(bool on);

    // The description of an exception: its what() for std::exception, else a fixed text.
    [[nodiscard]] static std::string describe(const std::exception_ptr& error);
};

}  // namespace pagepop::engine

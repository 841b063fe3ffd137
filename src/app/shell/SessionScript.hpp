#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/input/InputSink.hpp"
#include "engine/math/Vec2.hpp"

namespace pagepop::app {

// A session of the app written as timed input, one event per line (docs/app.md):
//   <time> <command> [arguments]     # comment
// <time> is seconds since the app started ("3.5") or after the previous line ("+0.5").
// Commands: down|move|up ID X Y, tap X Y, press NAME, drag X0 Y0 X1 Y1 SECONDS,
// pinch CX CY GAP0 GAP1 SECONDS, key NAME, text "UTF-8", paste "UTF-8", iconify, restore,
// close, shot NAME, end. Positions are screen pixels from the bottom-left corner.
// Drags and pinches are spelled out into one move per 1/30 s.
struct ScriptEvent {
    enum class Kind { Down, Move, Up, Press, Key, Text, Paste, Iconify, Restore, Close, Shot, End };

    double at = 0;  // seconds since the app started
    Kind kind = Kind::Shot;
    int pointer = 0;
    engine::Vec2 position;
    engine::Key key = engine::Key::Unknown;
    std::string text;  // typed or pasted text, the object of a press, the name of a shot
    int line = 0;      // in the script, for messages
};

class SessionScript {
public:
    // Throws std::runtime_error "<source>:<line>: <why>" for a line that does not parse.
    [[nodiscard]] static SessionScript parse(std::string_view text, const std::string& source = "script");
    [[nodiscard]] static SessionScript load(const std::filesystem::path& file);

    // In time order (lines in file order where they share a time).
    [[nodiscard]] const std::vector<ScriptEvent>& events() const { return events_; }
    [[nodiscard]] const std::string& source() const { return source_; }
    // The time of the last event.
    [[nodiscard]] double endTime() const { return events_.empty() ? 0.0 : events_.back().at; }

    // The key a script names ("Backspace", "Escape", ...); Unknown for none.
    [[nodiscard]] static engine::Key keyNamed(std::string_view name);

private:
    std::string source_;
    std::vector<ScriptEvent> events_;
};

}  // namespace pagepop::app

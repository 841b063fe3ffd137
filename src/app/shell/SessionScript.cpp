/*
 * Turns the text of a session script into a list of timed input events. parse takes the text line
 * by line, splits a line into tokens, checks them and appends events; tap, drag and pinch expand
 * into plain down, move and up events. The helpers report problems as LineError without knowing
 * where they are, and parse adds the source and line number before passing them on. `previous`
 * carries the time from line to line, for relative times and for the order check. The list leaves
 * parse sorted by time.
 */
#include "app/shell/SessionScript.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace pagepop::app {

using namespace pagepop::engine;
namespace {

// Moves of a drag or pinch per second of script time.
constexpr double kStepsPerSecond = 30.0;

// The quoted flag keeps "5" apart from 5: numbers must be unquoted, and the text and paste
// commands insist on quotes.
struct Token {
    std::string text;
    bool quoted = false;
};

class LineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Words and "quoted strings" (with \" \\ \n escapes); '#' outside quotes starts a comment.
std::vector<Token> tokens(std::string_view line) {
    std::vector<Token> out;
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            // A quoted token is kept even when it is empty, so "" still counts as an argument.
            Token t{{}, true};
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                if (d == '\\') {
                    // A backslash as the last character leaves `closed` false, so the line is
                    // reported as an unclosed text.
                    if (i >= line.size()) break;
                    d = line[i++];
                    if (d == 'n') d = '\n';
                    else if (d != '"' && d != '\\') throw LineError(std::string("unknown escape \\") + d);
                }
                t.text += d;
            }
            if (!closed) throw LineError("a quoted text is not closed");
            out.push_back(std::move(t));
        } else {
            // A bare word ends at a blank or '#', so 20#note yields 20 and the rest is a comment.
            // A quote inside a bare word is an ordinary character.
            Token t;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#') t.text += line[i++];
            out.push_back(std::move(t));
        }
    }
    return out;
}

double number(const Token& t, const char* what) {
    double v = 0;
    const char* begin = t.text.data();
    const char* end = begin + t.text.size();
    // from_chars ignores the locale and skips no leading blanks. Comparing p with end refuses
    // trailing characters, as in 12px, and isfinite refuses the words inf and nan, which
    // from_chars accepts.
    const auto [p, ec] = std::from_chars(begin, end, v);
    if (t.quoted || ec != std::errc() || p != end || !std::isfinite(v))
        throw LineError(std::string(what) + " must be a number, not '" + t.text + "'");
    return v;
}

float coordinate(const Token& t) {
    const double v = number(t, "a position");
    // Beyond float range the conversion is undefined; no screen is that large anyway.
    if (std::fabs(v) > 1e7) throw LineError("a position must lie within 10000000 pixels, not '" + t.text + "'");
    return static_cast<float>(v);
}

int pointerId(const Token& t) {
    const double v = number(t, "a pointer id");
    // The range is tested before the cast, so the conversion to int cannot overflow. 1.0 passes,
    // 1.5 does not.
    if (v < 0 || v > 9 || v != std::floor(v)) throw LineError("a pointer id must be a whole number 0..9");
    return static_cast<int>(v);
}

double duration(const Token& t) {
    const double v = number(t, "a duration");
    // The upper limit also bounds the events one line can make: 600 seconds at 30 steps per second
    // are 18000 moves per pointer.
    if (v <= 0 || v > 600) throw LineError("a duration must be more than 0 and at most 600 seconds");
    return v;
}

void arity(const std::vector<Token>& t, std::size_t args, const char* usage) {
    // `args` leaves out the time and the command, hence the 2: a drag has 5 arguments and 7
    // tokens.
    if (t.size() != args + 2) throw LineError(std::string("usage: <time> ") + usage);
}

}  // namespace

// Names match exactly, including case. Key::Unknown means not found, which parse turns into an
// error, so the list in that error text must be kept in step with this table.
Key SessionScript::keyNamed(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, Key>, 11> kKeys{{
        {"Backspace", Key::Backspace},
        {"Delete", Key::Delete},
        {"Left", Key::Left},
        {"Right", Key::Right},
        {"Up", Key::Up},
        {"Down", Key::Down},
        {"Home", Key::Home},
        {"End", Key::End},
        {"Enter", Key::Enter},
        {"Tab", Key::Tab},
        {"Escape", Key::Escape},
    }};
    for (const auto& [n, k] : kKeys)
        if (n == name) return k;
    return Key::Unknown;
}

SessionScript SessionScript::parse(std::string_view text, const std::string& source) {
    SessionScript s;
    s.source_ = source;
    double previous = 0;
    int lineNo = 0;
    std::size_t pos = 0;
    // The `<=` lets the empty rest after a final newline, or an empty text, pass as one blank
    // line. Without a further newline `pos` becomes size + 1, which ends the loop.
    while (pos <= text.size()) {
        const std::size_t nl = text.find('\n', pos);
        const std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
        // Counted before blank lines are skipped, so the numbers match those in an editor.
        ++lineNo;
        try {
            const std::vector<Token> t = tokens(line);
            if (t.empty()) continue;
            if (t.size() < 2) throw LineError("a line is <time> <command> [arguments]");
            // The '+' is cut off because from_chars does not accept it. After a line at 2.0, +0.5
            // means 2.5; on the first line it counts from 0.
            const bool relative = !t[0].quoted && t[0].text.starts_with('+');
            const double value = number(relative ? Token{t[0].text.substr(1)} : t[0], "the time");
            if (value < 0) throw LineError("the time must not be negative");
            const double at = relative ? previous + value : value;
            // The small tolerance absorbs rounding in summed times: +0.1 followed by +0.2 gives
            // slightly more than 0.3, and a following line at 0.3 must still be accepted.
            if (at + 1e-9 < previous) throw LineError("the time goes back (lines must be in time order)");
            previous = at;

            ScriptEvent e;
            e.at = at;
            e.line = lineNo;
            // Takes the event by value, so the commands below can go on changing and reusing `e`
            // after each call.
            auto add = [&](ScriptEvent ev) { s.events_.push_back(std::move(ev)); };
            const std::string& cmd = t[1].text;
            if (cmd == "down" || cmd == "move" || cmd == "up") {
                arity(t, 3, "down|move|up ID X Y");
                e.kind = cmd == "down" ? ScriptEvent::Kind::Down : cmd == "move" ? ScriptEvent::Kind::Move : ScriptEvent::Kind::Up;
                e.pointer = pointerId(t[2]);
                e.position = {coordinate(t[3]), coordinate(t[4])};
                add(e);
            } else if (cmd == "tap") {
                arity(t, 2, "tap X Y");
                e.position = {coordinate(t[2]), coordinate(t[3])};
                // Down and Up share the same time; their order in the list is what keeps the press
                // before the release.
                e.kind = ScriptEvent::Kind::Down;
                add(e);
                e.kind = ScriptEvent::Kind::Up;
                add(e);
            } else if (cmd == "drag") {
                arity(t, 5, "drag X0 Y0 X1 Y1 SECONDS");
                const Vec2 from{coordinate(t[2]), coordinate(t[3])}, to{coordinate(t[4]), coordinate(t[5])};
                const double seconds = duration(t[6]);
                // At least one move is made however short the drag. 0.5 seconds give 15 moves;
                // 0.01 seconds round to 0 and are raised to 1.
                const int steps = std::max(1, static_cast<int>(std::lround(seconds * kStepsPerSecond)));
                e.kind = ScriptEvent::Kind::Down;
                e.position = from;
                add(e);
                // Starts at 1 because the Down already stands at `from`; the last step lands on
                // `to` at the full duration.
                for (int i = 1; i <= steps; ++i) {
                    e.kind = ScriptEvent::Kind::Move;
                    e.at = at + seconds * i / steps;
                    e.position = Vec2::lerp(from, to, static_cast<float>(i) / static_cast<float>(steps));
                    add(e);
                }
                e.kind = ScriptEvent::Kind::Up;
                // The release follows one step after the last move, at the position that move left
                // in `e`. A drag of 0.5 seconds starting at 2.0 makes its last move at 2.5 and
                // lifts at about 2.533.
                e.at = at + seconds + 1.0 / kStepsPerSecond;
                add(e);
                // The next line counts from the release, not from the start of the drag: a +1
                // after that example lies at about 3.533, and an absolute time before the release
                // is refused.
                previous = e.at;
            } else if (cmd == "pinch") {
                arity(t, 5, "pinch CX CY GAP0 GAP1 SECONDS");
                const Vec2 centre{coordinate(t[2]), coordinate(t[3])};
                const float gap0 = coordinate(t[4]), gap1 = coordinate(t[5]);
                // A positive gap keeps pointer 0 to the left of pointer 1 throughout.
                if (gap0 <= 0 || gap1 <= 0) throw LineError("the gaps of a pinch must be more than 0");
                const double seconds = duration(t[6]);
                const int steps = std::max(1, static_cast<int>(std::lround(seconds * kStepsPerSecond)));
                // Adds the same kind of event for both pointers at one time, pointer 0 first. The
                // gap is the whole distance between them: 200 around x = 300 puts them at 200 and
                // 400. It writes to the shared `e`, which is why e.at holds the release time after
                // the last call.
                auto fingers = [&](float gap, double when, ScriptEvent::Kind kind) {
                    e.kind = kind;
                    e.at = when;
                    e.pointer = 0;
                    e.position = {centre.x - gap / 2, centre.y};
                    add(e);
                    e.pointer = 1;
                    e.position = {centre.x + gap / 2, centre.y};
                    add(e);
                };
                fingers(gap0, at, ScriptEvent::Kind::Down);
                for (int i = 1; i <= steps; ++i)
                    fingers(gap0 + (gap1 - gap0) * static_cast<float>(i) / static_cast<float>(steps), at + seconds * i / steps,
                            ScriptEvent::Kind::Move);
                fingers(gap1, at + seconds + 1.0 / kStepsPerSecond, ScriptEvent::Kind::Up);
                previous = e.at;
            } else if (cmd == "press") {
                arity(t, 1, "press OBJECT_NAME");
                e.kind = ScriptEvent::Kind::Press;
                e.text = t[2].text;
                add(e);
            } else if (cmd == "key") {
                arity(t, 1, "key NAME");
                e.kind = ScriptEvent::Kind::Key;
                e.key = keyNamed(t[2].text);
                if (e.key == Key::Unknown)
                    throw LineError("unknown key '" + t[2].text + "' (Backspace Delete Left Right Up Down Home End Enter Tab Escape)");
                add(e);
            } else if (cmd == "text" || cmd == "paste") {
                arity(t, 1, "text|paste \"UTF-8 text\"");
                // The quotes make blanks and '#' part of the text, and they mark an empty text as
                // intended.
                if (!t[2].quoted) throw LineError(cmd + " takes its text in double quotes");
                e.kind = cmd == "text" ? ScriptEvent::Kind::Text : ScriptEvent::Kind::Paste;
                e.text = t[2].text;
                add(e);
            } else if (cmd == "iconify" || cmd == "restore" || cmd == "close" || cmd == "end") {
                arity(t, 0, cmd.c_str());
                e.kind = cmd == "iconify"   ? ScriptEvent::Kind::Iconify
                         : cmd == "restore" ? ScriptEvent::Kind::Restore
                         : cmd == "close"   ? ScriptEvent::Kind::Close
                                            : ScriptEvent::Kind::End;
                add(e);
            } else if (cmd == "shot") {
                arity(t, 1, "shot NAME");
                const std::string& name = t[2].text;
                // The name becomes a file name, so path separators and dots are kept out.
                if (name.empty() || name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-") !=
                                        std::string::npos)
                    throw LineError("a shot name is letters, digits, '_' and '-' (it becomes NAME.png)");
                e.kind = ScriptEvent::Kind::Shot;
                e.text = name;
                add(e);
            } else {
                throw LineError("unknown command '" + cmd + "'");
            }
        } catch (const LineError& err) {
            throw std::runtime_error(source + ":" + std::to_string(lineNo) + ": " + err.what());
        }
    }
    // Within the tolerance above a time may lie slightly before the previous one; sorting puts
    // such events in order. It must be stable, or the Down and Up of a tap, which have equal
    // times, could change places.
    std::stable_sort(s.events_.begin(), s.events_.end(), [](const ScriptEvent& a, const ScriptEvent& b) { return a.at < b.at; });
    return s;
}

SessionScript SessionScript::load(const std::filesystem::path& file) {
    // Binary mode keeps the bytes as they are on each platform; the '\r' of Windows line ends is
    // skipped as a blank by tokens.
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error(file.string() + ": cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    return parse(text.str(), file.string());
}

}  // namespace pagepop::app

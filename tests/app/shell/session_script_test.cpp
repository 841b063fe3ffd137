/*
 * Checks how script text becomes a flat list of timed events. One command can yield several
 * events, as taps, drags and pinches are spelled out into pointer downs, moves and ups, so the
 * expected indices count events and not lines. The last test checks that a bad line is refused
 * with its source name, its line number and the fault.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "app/shell/SessionScript.hpp"

namespace pagepop::app {

using namespace pagepop::engine;
namespace {

using Kind = ScriptEvent::Kind;

TEST(SessionScript, ReadsEveryCommandWithAbsoluteAndRelativeTimes) {
    const SessionScript s = SessionScript::parse(
        "# a session\n"
        "\n"
        "1.5 tap 100 200      # the start page\n"
        "+0.5 press SaveButton\n"
        "+0 key Backspace\n"
        "3 text \"Zoë \\\"Ł\\\"\"\n"
        "3 paste \"abc\"\n"
        "4 down 1 10 20\n"
        "4 move 1 11 21\n"
        "4 up 1 12 22\n"
        "5 iconify\n"
        "5.5 restore\n"
        "6 shot after_restore\n"
        "7 close\n"
        "8 end\n");
    const auto& e = s.events();
    // Thirteen commands give fourteen events because the tap becomes a down and an up; each later
    // command therefore sits one index further on than its place in the script.
    ASSERT_EQ(e.size(), 14u);
    EXPECT_EQ(e[0].kind, Kind::Down);
    EXPECT_EQ(e[1].kind, Kind::Up);
    EXPECT_DOUBLE_EQ(e[0].at, 1.5);
    EXPECT_FLOAT_EQ(e[1].position.x, 100);
    EXPECT_FLOAT_EQ(e[1].position.y, 200);
    EXPECT_EQ(e[0].line, 3);
    EXPECT_EQ(e[2].kind, Kind::Press);
    EXPECT_EQ(e[2].text, "SaveButton");
    // A plus sign counts from the command before: 1.5 + 0.5 = 2.0, and the +0 that follows stays
    // at 2.0.
    EXPECT_DOUBLE_EQ(e[2].at, 2.0);
    EXPECT_EQ(e[3].key, Key::Backspace);
    EXPECT_DOUBLE_EQ(e[3].at, 2.0);
    EXPECT_EQ(e[4].kind, Kind::Text);
    EXPECT_EQ(e[4].text, "Zoë \"Ł\"");
    EXPECT_EQ(e[5].kind, Kind::Paste);
    EXPECT_EQ(e[6].pointer, 1);
    EXPECT_EQ(e[8].kind, Kind::Up);
    EXPECT_EQ(e[9].kind, Kind::Iconify);
    EXPECT_EQ(e[10].kind, Kind::Restore);
    EXPECT_EQ(e[11].kind, Kind::Shot);
    EXPECT_EQ(e[11].text, "after_restore");
    EXPECT_EQ(e[12].kind, Kind::Close);
    EXPECT_EQ(e[13].kind, Kind::End);
    EXPECT_DOUBLE_EQ(s.endTime(), 8.0);
}

TEST(SessionScript, SpellsOutDragsAndPinchesOneMovePerThirtiethOfASecond) {
    const SessionScript s = SessionScript::parse("1 drag 0 0 100 0 0.5\n+0 shot after\n");
    const auto& e = s.events();
    // down, 15 moves, up, then the shot, which starts after the drag has ended.
    ASSERT_EQ(e.size(), 18u);
    // Half a second at 30 moves a second gives 15 moves, at indices 1 to 15 after the down. The
    // last falls at 1 + 15/30 = 1.5 s on the drag's end point, then come the up at 16 and the shot
    // at 17.
    EXPECT_EQ(e.front().kind, Kind::Down);
    EXPECT_EQ(e[15].kind, Kind::Move);
    EXPECT_FLOAT_EQ(e[15].position.x, 100);
    EXPECT_DOUBLE_EQ(e[15].at, 1.5);
    EXPECT_EQ(e[16].kind, Kind::Up);
    // The small tolerance allows for rounding in the summed times; the shot may share the up's
    // time but not precede it.
    EXPECT_GT(e[17].at, e[16].at - 1e-9);

    const SessionScript p = SessionScript::parse("0 pinch 300 200 100 140 0.1\n");
    const auto& q = p.events();
    // two downs, 3 steps of two moves, two ups
    ASSERT_EQ(q.size(), 10u);
    // The pinch is centred on x = 300 and its fingers go from 100 to 140 apart, so they start at
    // 300 - 50 = 250 and 300 + 50 = 350. Index 7 is the second finger's last move, at 300 + 70 =
    // 370.
    EXPECT_FLOAT_EQ(q[0].position.x, 250);
    EXPECT_FLOAT_EQ(q[1].position.x, 350);
    EXPECT_EQ(q[1].pointer, 1);
    EXPECT_FLOAT_EQ(q[7].position.x, 370);
    EXPECT_EQ(q[9].kind, Kind::Up);
}

TEST(SessionScript, NamesTheLineAndTheFaultOfABadLine) {
    struct Case {
        const char* text;
        const char* fragment;
    };
    // Fragments are matched rather than full messages, so wording around them can change. The
    // 1e300 case is a valid number that is refused for its size, and the two-line case is refused
    // because time 1 comes after time 2.
    const Case cases[] = {
        {"tap 1 2", "the time must be a number"},
        {"1", "<time> <command>"},
        {"1 jump 1 2", "unknown command 'jump'"},
        {"1 tap 1", "usage: <time> tap X Y"},
        {"1 tap 1 x", "a position must be a number"},
        {"1 tap 1e300 5", "a position must lie within"},
        {"1 down 12 1 1", "pointer id"},
        {"1 key Space", "unknown key 'Space'"},
        {"1 text abc", "double quotes"},
        {"1 text \"abc", "not closed"},
        {"1 shot ../x", "shot name"},
        {"2 shot a\n1 shot b", "goes back"},
        {"1 drag 0 0 1 1 0", "duration"},
        {"-1 close", "negative"},
    };
    for (const Case& c : cases) {
        try {
            (void)SessionScript::parse(c.text, "s.txt");
            ADD_FAILURE() << c.text;
        } catch (const std::runtime_error& e) {
            const std::string msg = e.what();
            EXPECT_NE(msg.find("s.txt:"), std::string::npos) << msg;
            EXPECT_NE(msg.find(c.fragment), std::string::npos) << c.text << " -> " << msg;
        }
    }
    try {
        (void)SessionScript::parse("1 shot a\n\n# fine\n2 nope\n", "s.txt");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("s.txt:4:"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace pagepop::app
